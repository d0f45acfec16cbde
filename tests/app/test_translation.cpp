// SPDX-License-Identifier: GPL-3.0-or-later
// The window in English and in Russian: which texts it shows, that every Russian text of the
// window has its English, that the core's texts read as kavlo-batch reads them, and that access
// keys stay unique.
#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <map>
#include <memory>

#include "app/app_test_support.h"
#include "app/extras_dialog.h"
#include "app/text_dialog.h"
#include "app/translation.h"
#include "convert/choices.h"
#include "convert/conversion_run.h"
#include "convert/prompts.h"
#include "convert/translations.h"
#include "platform/thread.h"

using namespace kavlo;
using namespace kavlo::test;

namespace {

QString CoreEnglish(const char* text) { return QString::fromStdString(Translated(text, TLanguage::English)); }

bool HasCyrillic(const QString& text) {
  static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
  return text.contains(cyrillic);
}

// Every text a widget shows a user: its caption, hint, title, list entries and actions.
QStringList ShownTexts(QWidget* root) {
  QStringList texts;
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* w : widgets) {
    texts << w->windowTitle() << w->toolTip();
    for (QAction* action : w->actions()) texts << action->text() << action->toolTip();
    if (auto* label = qobject_cast<QLabel*>(w)) texts << label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) texts << button->text();
    if (auto* group = qobject_cast<QGroupBox*>(w)) texts << group->title();
    if (auto* group = qobject_cast<TGroupBox*>(w)) texts << group->Title();
    if (auto* panel = qobject_cast<TPanel*>(w)) texts << panel->Caption();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) texts << edit->toPlainText();
    if (auto* combo = qobject_cast<QComboBox*>(w))
      for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
  }
  texts.removeAll(QString());
  return texts;
}

// The access keys of a window's buttons, check boxes, labels and actions: no letter twice among
// those a user can reach at once. The controls of a tabbed dialog's hidden pages take no keys, so
// each page is checked together with what stays in view beside the tabs.
void CheckAccessKeys(QWidget* root) {
  const auto collect = [](QWidget* under, QTabWidget* skip, QStringList& captions) {
    const auto keep = [&](QWidget* w) { return !skip || !skip->isAncestorOf(w); };
    for (QAbstractButton* button : under->findChildren<QAbstractButton*>()) if (keep(button)) captions << button->text();
    for (QLabel* label : under->findChildren<QLabel*>()) if (keep(label)) captions << label->text();
    for (QGroupBox* group : under->findChildren<QGroupBox*>()) if (keep(group)) captions << group->title();
    for (QAction* action : under->findChildren<QAction*>()) captions << action->text();
  };
  QTabWidget* pages = root->findChild<QTabWidget*>();
  QStringList outside;
  collect(root, pages, outside);
  std::vector<QStringList> views;
  for (int i = 0; pages && i < pages->count(); ++i) {
    QStringList captions = outside;
    collect(pages->widget(i), nullptr, captions);
    views.push_back(captions);
  }
  if (views.empty()) views.push_back(outside);
  for (const QStringList& captions : views) {
    std::map<QString, QString> seen;
    for (const QString& caption : captions) {
      const QKeySequence key = QKeySequence::mnemonic(caption);
      if (key.isEmpty()) continue;
      const QString name = key.toString();
      QVERIFY2(seen.count(name) == 0, qPrintable(name + ": " + seen[name] + " / " + caption));
      seen[name] = caption;
    }
  }
}

}  // namespace

class TestTranslation : public QObject {
  Q_OBJECT

  TFakeDialogs dialogs_;
  std::unique_ptr<TProgramFolder> folder_;
  std::unique_ptr<TAForm1> form_;

  TAForm1& Start(TLanguage language) {
    [&] { QVERIFY(UseLanguage(language)); }();
    ResetSharedSettings();
    form_ = std::make_unique<TAForm1>(Options(dialogs_, *folder_));
    return *form_;
  }

 private slots:
  void init() {
    dialogs_ = TFakeDialogs();
    folder_ = std::make_unique<TProgramFolder>();
  }
  void cleanup() {
    form_.reset();
    folder_.reset();
    UseLanguage(TLanguage::Russian);
  }

  void RussianAsWrittenEnglishWithTheTranslation() {
    {
      TAForm1& form = Start(TLanguage::Russian);
      QCOMPARE(WindowLanguage(), TLanguage::Russian);
      QCOMPARE(form.ConvApplyButton->text(), QString("Старт"));
      QCOMPARE(form.BrowseFilesListButton->text(), QString("+Обзор"));
      QCOMPARE(form.GroupBox1->Title(), QString(" Список выбранных файлов "));
      QCOMPARE(form.SmoothCombo->itemText(0), QString("Грубо (быстро)"));
      QCOMPARE(form.CPUsCombo->itemText(0), QString("Авто"));
      QCOMPARE(form.ExtrasAction->text(), QString("&Дополнительно…"));
      QCOMPARE(form.HelpLines().first(), QString("Инструкция:"));
    }
    TAForm1& form = Start(TLanguage::English);
    QCOMPARE(WindowLanguage(), TLanguage::English);
    QCOMPARE(form.ConvApplyButton->text(), QString("Start"));
    QCOMPARE(form.StopButton->text(), QString("Stop"));
    QCOMPARE(form.BrowseFilesListButton->text(), QString("+Add"));
    QCOMPARE(form.GroupBox1->Title(), QString(" Selected files "));
    QCOMPARE(form.IgnoreErrorsCheck->text(), QString("Ignore errors"));
    QCOMPARE(form.SmoothCombo->itemText(0), QString("Rough (fast)"));
    QCOMPARE(form.CPUsCombo->itemText(0), QString("Auto"));
    QCOMPARE(form.ExtrasAction->text(), QString("&More options…"));
    // Texts that were English already stay as they are.
    QCOMPARE(form.StaticText20->text(), QString("JPEG Quality :"));
    QCOMPARE(form.OperationCombo->itemText(opResize), QString("Resize ???x???"));
    QCOMPARE(form.FormatCombo->itemText(fmtJpg), QString("JPEG files (*.jpg;*.jpeg)"));
    // The help keeps its shape: the same lines, blank where the Russian is blank.
    const QStringList english = form.HelpLines();
    UseLanguage(TLanguage::Russian);
    const QStringList russian = TAForm1::HelpLines();
    QCOMPARE(english.size(), russian.size());
    for (int i = 0; i < english.size(); ++i) QCOMPARE(english[i].isEmpty(), russian[i].isEmpty());
  }

  // Nothing the English window, its extras dialog or its text dialog shows is left in Russian (a text added
  // without tr(), or a tr() text the catalogue lacks, shows up here).
  void EnglishWindowShowsNoRussian() {
    TAForm1& form = Start(TLanguage::English);
    for (const QString& text : ShownTexts(&form)) QVERIFY2(!HasCyrillic(text), qPrintable(text));
    TExtrasDialog extras(TExtras{}, &form);
    for (const QString& text : ShownTexts(&extras)) QVERIFY2(!HasCyrillic(text), qPrintable(text));
    TTextDialog names("Names", "a.bmp -> a.jpg\n", &form);
    for (const QString& text : ShownTexts(&names)) QVERIFY2(!HasCyrillic(text), qPrintable(text));
  }

  // The core's questions and prompts reach the boxes in the window's language.
  void CoreTextsInTheBoxes() {
    TAForm1& form = Start(TLanguage::English);
    form.OperationCombo->SelectIndex(opResize);
    form.BrowseMemo->addItem("/nonexistent.bmp");
    QVERIFY(!form.Run().Start());
    QCOMPARE(dialogs_.BoxTexts(),
             QStringList({"The operation cannot be done: the new picture sizes are not given."}));
    UseLanguage(TLanguage::Russian);
    QCOMPARE(CoreText(kNoSizesText), QString::fromUtf8(kNoSizesText));
  }

  // The last run's report in the window's language, the bitmap reader's own message included.
  void ReportInTheWindowsLanguage() {
    const struct {
      TLanguage language;
      QString expected;
    } cases[] = {
        {TLanguage::Russian, ": пропущен (" + QString::fromUtf8(kLoadFailedText) + ": Ошибка чтения файла)\n"},
        {TLanguage::English, ": skipped (" + CoreEnglish(kLoadFailedText) + ": Stream read error)\n"},
    };
    for (const auto& c : cases) {
      TAForm1& form = Start(c.language);
      folder_->Write("bad.bmp", QByteArray("BM\0\1\2\3", 6));
      if (!form.IgnoreErrorsCheck->isChecked()) form.IgnoreErrorsCheck->click();
      form.AppendFiles({folder_->File("bad.bmp")});
      form.ConvApplyButton->click();
      QTRY_VERIFY_WITH_TIMEOUT(form.Run().RunningWorkers == 0 && LiveThreadCount() == 0 && form.ConvApplyButton->isEnabled(),
                               20000);
      form.ReportAction->trigger();
      QCOMPARE(dialogs_.Texts.last(), folder_->File("bad.bmp") + c.expected);
      form_.reset();
    }
  }

  // Qt's own texts (the file dialogs, the standard buttons) follow the window's language.
  void QtsOwnTextsInRussian() {
    if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_ru.qm"))
      QSKIP("Qt's Russian translations are not installed (qt6-translations-l10n)");
    QVERIFY(UseLanguage(TLanguage::Russian));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Отмена"));
    QVERIFY(HasCyrillic(QCoreApplication::translate("QFileDialog", "File &name:")));
    QVERIFY(UseLanguage(TLanguage::English));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Cancel"));
    QCOMPARE(QCoreApplication::translate("QFileDialog", "File &name:"), QString("File &name:"));
  }

  // The window's English of the core's texts is the core's own catalogue, pair for pair.
  void CoreCatalogueBuiltIn() {
    QVERIFY(UseLanguage(TLanguage::English));
    for (const TTranslation& entry : EnglishTexts())
      QCOMPARE(CoreText(entry.Source), QString::fromUtf8(entry.English));
  }

  // Every Russian text marked for translation in the window's sources, as Qt's own extractor
  // finds it, has an English translation in the built catalogue.
  void EveryWindowTextHasItsEnglish() {
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString ts = scratch.filePath("found.ts");
    QProcess lupdate;
    lupdate.start(KAVLO_LUPDATE, {"-silent", "-I", KAVLO_SOURCE_DIR "/src", KAVLO_SOURCE_DIR "/src/app", "-ts", ts});
    QVERIFY(lupdate.waitForFinished(60000));
    QCOMPARE(lupdate.exitCode(), 0);
    QFile file(ts);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(UseLanguage(TLanguage::English));
    QXmlStreamReader xml(&file);
    QString context;
    int russian = 0;
    while (!xml.atEnd()) {
      if (xml.readNext() != QXmlStreamReader::StartElement) continue;
      if (xml.name() == QLatin1String("name")) context = xml.readElementText();
      if (xml.name() != QLatin1String("source")) continue;
      const QString source = xml.readElementText();
      if (!HasCyrillic(source)) continue;
      ++russian;
      const QString english = QCoreApplication::translate(context.toUtf8().constData(), source.toUtf8().constData());
      QVERIFY2(english != source && !HasCyrillic(english), qPrintable(context + ": " + source));
    }
    QVERIFY(!xml.hasError());
    QVERIFY2(russian >= 70, qPrintable(QString::number(russian)));
  }

  // A Russian literal in the window's sources that is not marked for translation would reach an
  // English user as it is: each one sits in tr(), QT_TRANSLATE_NOOP() or translate().
  void EveryRussianLiteralIsMarked() {
    // Glyph samples for measuring the font, never shown.
    const QStringList unshown = {"\"ЁЙÅÉ\"", "\"gjpqyуДЩ_\""};
    static const QRegularExpression literal(QStringLiteral("\"(?:[^\"\\\\]|\\\\.)*\""));
    static const QRegularExpression marked(
        QStringLiteral("(\\btr|QT_TRANSLATE_NOOP|QT_TR_NOOP|translate)\\(\\s*(\"[^\"]*\"\\s*,\\s*)?$"));
    const QDir folder(KAVLO_SOURCE_DIR "/src/app");
    int checked = 0;
    for (const QString& name : folder.entryList({"*.cpp", "*.h"}, QDir::Files)) {
      QFile file(folder.filePath(name));
      QVERIFY(file.open(QIODevice::ReadOnly));
      int number = 0;
      for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        ++number;
        // Comments, also after code, say nothing to a user.
        QString blanked = line;
        for (auto it = literal.globalMatch(line); it.hasNext();) {
          const QRegularExpressionMatch match = it.next();
          blanked.replace(match.capturedStart(), match.capturedLength(), QString(match.capturedLength(), 'x'));
        }
        const QString code = blanked.contains("//") ? line.left(blanked.indexOf("//")) : line;
        for (auto it = literal.globalMatch(code); it.hasNext();) {
          const QRegularExpressionMatch match = it.next();
          if (!HasCyrillic(match.captured()) || unshown.contains(match.captured())) continue;
          ++checked;
          QVERIFY2(marked.match(code.left(match.capturedStart())).hasMatch(),
                   qPrintable(QString("%1:%2: %3").arg(name).arg(number).arg(match.captured())));
        }
      }
    }
    QVERIFY(checked >= 70);
  }

  void AccessKeysUniquePerWindow_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("ru") << false;
    QTest::newRow("en") << true;
  }
  void AccessKeysUniquePerWindow() {
    QFETCH(bool, english);
    TAForm1& form = Start(english ? TLanguage::English : TLanguage::Russian);
    CheckAccessKeys(&form);
    TExtrasDialog extras(TExtras{}, &form);
    CheckAccessKeys(&extras);
    TTextDialog names("", "", &form);
    CheckAccessKeys(&names);
  }
};

QTEST_MAIN(TestTranslation)
#include "test_translation.moc"
