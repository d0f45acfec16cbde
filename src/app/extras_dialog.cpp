// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/extras_dialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/controls.h"
#include "app/dialogs.h"
#include "convert/name_pattern.h"
#include "convert/output_place.h"
#include "picture/name_rules.h"
#include "picture/picture_files.h"
#include "platform/paths.h"

namespace kavlo {

namespace {

// Builds the tabbed dialog that edits one TExtras value and checks it before OK is allowed to
// close. The constructor fills the controls from the value given, Extras() reads them back over
// the copy kept in extras_, and Show() refills them for a reset, so a new option has to be added
// in all three places. UpdateFields() enables the fields that belong to the chosen place and size
// rule, and both Extras() and Problem() rely on that enabled state. OK goes through
// AcceptIfUsable(), which either accepts or shows the first complaint and moves to the field it is
// about.
QCheckBox* AddCheck(QWidget* parent, QLayout* layout, const char* name, const QString& caption, bool checked) {
  auto* check = new QCheckBox(caption, parent);
  check->setObjectName(QString::fromLatin1(name));
  check->setChecked(checked);
  layout->addWidget(check);
  return check;
}

QString U(const char* text) { return QString::fromUtf8(text); }

// The row number is the stored value for most combos here, so the order of items is part of the
// settings' meaning.
QComboBox* AddCombo(QWidget* parent, const char* name, const QStringList& items, int index) {
  auto* combo = new TChoiceBox(parent);
  combo->setObjectName(QString::fromLatin1(name));
  combo->addItems(items);
  // A stored value without a row falls back to the first: 7 in a combo of four rows shows row 0,
  // and Extras() then returns 0.
  combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : 0);
  return combo;
}

QLineEdit* AddEdit(QWidget* parent, const char* name, const std::string& text) {
  auto* edit = new QLineEdit(QString::fromStdString(text), parent);
  edit->setObjectName(QString::fromLatin1(name));
  return edit;
}

QSpinBox* AddSpin(QWidget* parent, const char* name, int minimum, int maximum, int value, const char* suffix = "") {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(QString::fromLatin1(name));
  // The range comes before the value: a new spin box allows only 0 to 99 and would cut a width of
  // 800 to 99.
  spin->setRange(minimum, maximum);
  // A value under the minimum is raised to it, and setValue() itself lowers one above the maximum:
  // a scale of 20000 percent shows as 10000.
  spin->setValue(value < minimum ? minimum : value);
  spin->setSuffix(U(suffix));
  return spin;
}

// A page of the dialog: a tab whose content scrolls when it is taller than the dialog, so the
// dialog fits a small screen whatever the pages hold. Returns the widget the controls go in.
QWidget* AddPage(QTabWidget* pages, const char* name, const QString& title) {
  auto* scroll = new QScrollArea(pages);
  scroll->setObjectName(QString::fromLatin1(name));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // No stop of its own for Tab: the fields are the stops, and the area scrolls to each.
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* content = new QWidget(scroll);
  content->setObjectName(QString::fromLatin1(name) + QStringLiteral("Content"));
  scroll->setWidget(content);
  // The tab holds the scroll area, while the controls are children of the content widget returned;
  // code that looks for a field's page must therefore test for an ancestor, as AcceptIfUsable()
  // does.
  pages->addTab(scroll, title);
  return content;
}

// The chroma combo's rows: the encoder's own, then 4:4:4, 4:2:2, 4:2:0.
constexpr int kChromaValues[] = {0, 444, 422, 420};
// Finds the row for a stored chroma value: 420 gives row 3, and a value not in the table, such as
// 411, gives row 0. The loop's bound must follow the length of the table.
int ChromaIndex(int chroma) {
  for (int i = 0; i < 4; ++i)
    if (kChromaValues[i] == chroma) return i;
  return 0;
}

}  // namespace

// The order matters in places: controls are created with their values first, then the signals that
// depend on them are connected, then labels are turned into accessible names, and last the
// handlers that hide a refusal are attached to whatever fields exist by then.
TExtrasDialog::TExtrasDialog(const TExtras& extras, QWidget* parent) : QDialog(parent), extras_(extras) {
  setObjectName(QStringLiteral("ExtrasDialog"));
  setWindowTitle(tr("Дополнительно"));
  auto* layout = new QVBoxLayout(this);
  Pages = new QTabWidget(this);
  Pages->setObjectName(QStringLiteral("ExtrasPages"));
  Pages->setUsesScrollButtons(true);
  layout->addWidget(Pages, 1);
  // The pages in the order of the tabs; each control is one line in its page's layout.
  auto* sizes = AddPage(Pages, "SizesPage", tr("Размеры"));
  auto* sizesForm = new QFormLayout(sizes);
  auto* photos = AddPage(Pages, "PhotosPage", tr("Фото и цвет"));
  auto* photosLayout = new QVBoxLayout(photos);
  auto* places = AddPage(Pages, "PlacesPage", tr("Имена и папки"));
  auto* form = new QFormLayout(places);
  auto* animation = AddPage(Pages, "AnimationPage", tr("Анимация"));
  auto* animationLayout = new QVBoxLayout(animation);
  auto* formats = AddPage(Pages, "FormatsPage", tr("Форматы"));
  auto* formatsLayout = new QVBoxLayout(formats);

  // AddCheck appends to the layout, so the order of these calls is the order of the lines on the
  // page.
  AutoOrientCheck = AddCheck(photos, photosLayout, "AutoOrientCheck",
                             tr("&Поворачивать по EXIF (ориентация снимка)"), extras.AutoOrient);
  KeepMetadataCheck = AddCheck(photos, photosLayout, "KeepMetadataCheck",
                               tr("Сохранять метада&нные (EXIF, ICC, XMP)"), extras.KeepMetadata);
  ToSrgbCheck = AddCheck(photos, photosLayout, "ToSrgbCheck", tr("Преобразовывать &цвета в sRGB"), extras.ToSrgb);
  ColourConvertCheck = AddCheck(photos, photosLayout, "ColourConvertCheck",
                                tr("Преобразовывать цвета, ко&гда профиль не сохраняется"), extras.ColourConvert);
  KeepDatesCheck = AddCheck(photos, photosLayout, "KeepDatesCheck", tr("Сохранять &дату файла"), extras.KeepDates);
  FileTimeTakenCheck = AddCheck(photos, photosLayout, "FileTimeTakenCheck", tr("Ставить файлу дату съ&ёмки"),
                                extras.FileTimeTaken);
  StripLocationCheck = AddCheck(photos, photosLayout, "StripLocationCheck", tr("&Удалять координаты GPS"),
                                extras.StripLocation);
  // The clamp sends a stored value above 1 to the last row, where AddCombo alone would fall back
  // to the first. Show() and Extras() clamp the same way, so the three agree.
  RawModeCombo = AddCombo(photos, "RawModeCombo", {tr("проявлять"), tr("встроенное превью")},
                          std::clamp(extras.RawMode, 0, 1));
  RawModeCombo->setToolTip(tr("Камерные RAW: проявлять / встроенное превью"));
  auto* rawLabel = new QLabel(tr("Ка&мерные RAW:"), photos);
  // The buddy does two jobs: the label's shortcut key moves the focus to the combo, and the loop
  // near the end of the constructor takes the combo's accessible name from the label.
  rawLabel->setBuddy(RawModeCombo);
  auto* rawRow = new QHBoxLayout;
  rawRow->addWidget(rawLabel);
  rawRow->addWidget(RawModeCombo, 1);
  photosLayout->addLayout(rawRow);
  // The stretch comes last and takes the spare height, which keeps the lines above together at the
  // top of the page.
  photosLayout->addStretch(1);

  WebPLosslessCheck = AddCheck(formats, formatsLayout, "WebPLosslessCheck", tr("WebP &без потерь"), extras.WebPLossless);
  JpegRecompressCheck = AddCheck(formats, formatsLayout, "JpegRecompressCheck",
                                 tr("Пересжимать &JPEG в JPEG XL без потерь"), extras.JpegRecompress);
  JpegLosslessTurnCheck = AddCheck(formats, formatsLayout, "JpegLosslessTurnCheck",
                                   tr("Поворачивать JPEG без п&ерекодирования"), extras.JpegLosslessTurn);
  JpegOptimizeCheck = AddCheck(formats, formatsLayout, "JpegOptimizeCheck", tr("Оптимизировать таблицы &Хаффмана JPEG"),
                               extras.JpegOptimize);
  JpegProgressiveCheck = AddCheck(formats, formatsLayout, "JpegProgressiveCheck", tr("Прогресси&вный JPEG"),
                                  extras.JpegProgressive);
  PngOptimiseCheck = AddCheck(formats, formatsLayout, "PngOptimiseCheck", tr("Сжимать &PNG сильнее"),
                              extras.PngOptimise);
  PngOptimiseCheck->setToolTip(tr("Палитра, оттенки серого и меньше битов, где пиксели это позволяют; те же пиксели"));
  FirstFrameCheck = AddCheck(animation, animationLayout, "FirstFrameCheck", tr("Только перв&ый кадр"), extras.FirstFrame);
  FirstFrameCheck->setToolTip(tr("Анимации записываются первым кадром, даже в форматы, которые хранят анимацию"));
  ApngCheck = AddCheck(animation, animationLayout, "ApngCheck", tr("Писать анимацию в PNG как &APNG"), extras.ApngAnimation);
  ApngCheck->setToolTip(tr("Без этого анимация в PNG записывается первым кадром"));
  AllPagesCheck = AddCheck(formats, formatsLayout, "AllPagesCheck", tr("Раздел&ять страницы TIFF по файлам"),
                           extras.AllPages);
  AllPagesCheck->setToolTip(tr("Страницы многостраничного TIFF записываются файлами ИМЯ-1, ИМЯ-2…"));
  BackgroundEdit = AddEdit(formats, "BackgroundEdit", extras.Background);
  BackgroundEdit->setPlaceholderText(tr("нет"));
  BackgroundEdit->setToolTip(tr("Цвет #rrggbb, на который ложатся прозрачные области там, где формат не хранит прозрачность"));
  BackgroundButton = new QToolButton(formats);
  BackgroundButton->setObjectName(QStringLiteral("BackgroundButton"));
  BackgroundButton->setText(QStringLiteral("&#"));
  BackgroundButton->setToolTip(tr("Выбрать цвет фона"));
  connect(BackgroundButton, &QToolButton::clicked, this, [this] {
    // The colour dialog starts from the text typed if QColor can read it, else from white.
    // Cancelling returns an invalid colour, and the text then stays as it was.
    const QColor start(BackgroundEdit->text().trimmed());
    const QColor colour = QColorDialog::getColor(start.isValid() ? start : QColor(Qt::white), this, QString(),
                                                 QColorDialog::DontUseNativeDialog);
    if (colour.isValid()) BackgroundEdit->setText(colour.name(QColor::HexRgb));
  });
  auto* backgroundLabel = new QLabel(tr("Фон для прозра&чных областей:"), formats);
  backgroundLabel->setBuddy(BackgroundEdit);
  auto* backgroundRow = new QHBoxLayout;
  backgroundRow->addWidget(backgroundLabel);
  backgroundRow->addWidget(BackgroundEdit, 1);
  backgroundRow->addWidget(BackgroundButton);
  formatsLayout->addLayout(backgroundRow);
  // The captions stand in the order of kChromaValues; ChromaIndex() and Extras() translate between
  // row and value through that table, so the two lists must change together.
  JpegChromaCombo = AddCombo(formats, "JpegChromaCombo", {tr("как у кодировщика"), "4:4:4", "4:2:2", "4:2:0"},
                             ChromaIndex(extras.JpegChroma));
  auto* chromaLabel = new QLabel(tr("Проре&живание цвета JPEG:"), formats);
  chromaLabel->setBuddy(JpegChromaCombo);
  auto* chromaRow = new QHBoxLayout;
  chromaRow->addWidget(chromaLabel);
  chromaRow->addWidget(JpegChromaCombo, 1);
  formatsLayout->addLayout(chromaRow);
  // The setting is in bytes and the field in thousands of bytes. The upper limit, 2147483, is
  // chosen so that multiplying back by 1000 gives 2147483000, which still fits in 32 bits.
  MaxSizeSpin = AddSpin(formats, "MaxSizeSpin", 0, INT32_MAX / 1000, extras.MaxSize / 1000);
  MaxSizeSpin->setSuffix(tr(" КБ"));
  // Shown in place of the number when the field is at its minimum, 0.
  MaxSizeSpin->setSpecialValueText(tr("без ограничения"));
  MaxSizeSpin->setToolTip(
      tr("Наибольшее качество JPEG, WebP, AVIF и JPEG XL, при котором файл не больше этого размера (1 КБ = 1000 байт)"));
  auto* maxSizeLabel = new QLabel(tr("Размер фа&йла не больше:"), formats);
  maxSizeLabel->setBuddy(MaxSizeSpin);
  auto* maxSizeRow = new QHBoxLayout;
  maxSizeRow->addWidget(maxSizeLabel);
  maxSizeRow->addWidget(MaxSizeSpin, 1);
  formatsLayout->addLayout(maxSizeRow);
  OnlyIfSmallerCheck = AddCheck(formats, formatsLayout, "OnlyIfSmallerCheck",
                                tr("Если результат больше, писать копи&ю исходного"), extras.OnlyIfSmaller);
  formatsLayout->addStretch(1);
  animationLayout->addStretch(1);

  // The row number is stored as OutputPlace, and UpdateFields() tests the same numbers, so rows
  // cannot be moved or inserted without changing both.
  OutputPlaceCombo = AddCombo(places, "OutputPlaceCombo",
                              {tr("Рядом с исходным файлом"), tr("В подпапке рядом с исходным"), tr("В одну папку"),
                               tr("В одну папку, сохраняя подпапки")},
                              extras.OutputPlace);
  form->addRow(tr("&Куда сохранять:"), OutputPlaceCombo);
  OutputSubfolderEdit = AddEdit(places, "OutputSubfolderEdit", extras.OutputSubfolder);
  form->addRow(tr("П&одпапка:"), OutputSubfolderEdit);
  OutputFolderEdit = AddEdit(places, "OutputFolderEdit", extras.OutputFolder);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(OutputFolderEdit);
  auto* browse = new QToolButton(places);
  browse->setObjectName(QStringLiteral("OutputFolderButton"));
  browse->setText(tr("Об&зор…"));
  connect(browse, &QToolButton::clicked, this, [this] {
    // An empty answer means the folder dialog was cancelled, and the path typed before is kept.
    const QString folder = ChooseFolder(this, OutputFolderEdit->text());
    if (!folder.isEmpty()) OutputFolderEdit->setText(folder);
  });
  folderRow->addWidget(browse);
  auto* folderLabel = new QLabel(tr("П&апка:"), places);
  // Set by hand because the field of this row is a layout: addRow() links a label to its field
  // only when the field is a widget.
  folderLabel->setBuddy(OutputFolderEdit);
  form->addRow(folderLabel, folderRow);
  TreeBaseEdit = AddEdit(places, "TreeBaseEdit", extras.TreeBase);
  TreeBaseEdit->setPlaceholderText(tr("общая папка всех файлов"));
  form->addRow(tr("Подпапк&и от:"), TreeBaseEdit);
  NamePatternEdit = AddEdit(places, "NamePatternEdit", extras.NamePattern);
  NamePatternEdit->setPlaceholderText(tr("имя исходного файла"));
  NamePatternEdit->setToolTip(QStringLiteral("{name} {ext} {n} {n:03} {w} {h} {date} {date:%Y%m%d} {folder}"));
  form->addRow(tr("&Шаблон имени:"), NamePatternEdit);
  NameExampleLabel = new QLabel(places);
  NameExampleLabel->setObjectName(QStringLiteral("NameExampleLabel"));
  // Plain text, since the label shows a file name: one containing something like <b> would
  // otherwise be taken for markup.
  NameExampleLabel->setTextFormat(Qt::PlainText);
  form->addRow(QString(), NameExampleLabel);
  // textChanged is also emitted by setText(), unlike textEdited, so the example follows a reset
  // through Show() as well as typing.
  connect(NamePatternEdit, &QLineEdit::textChanged, this, [this] { UpdateNameExample(); });
  // In a form layout a widget added this way goes into the field column of a new last row, with no
  // label beside it.
  SkipExistingCheck = AddCheck(places, form, "SkipExistingCheck", tr("Пропускать &файлы, которые уже есть"), extras.SkipExisting);
  NotifyCheck = AddCheck(places, form, "NotifyCheck", tr("Уведомлени&я об окончании долгого запуска"),
                         extras.NotifyWhenDone);
  NotifyCheck->setToolTip(tr("Запуск дольше 10 секунд, закончившийся, пока окно не активно, сообщает итог уведомлением"));

  // Row numbers are the SizeRule values; UpdateFields() ties rows 1, 2 and 3 to the box, the long
  // edge and the scale.
  SizeRuleCombo = AddCombo(sizes, "SizeRuleCombo",
                           {tr("Без правила размера"), tr("Вписать в рамку"), tr("Длинная сторона"), tr("Масштаб")}, extras.SizeRule);
  sizesForm->addRow(tr("&Размер:"), SizeRuleCombo);
  FitWidthSpin = AddSpin(sizes, "FitWidthSpin", 1, 1 << 20, extras.FitWidth);
  FitHeightSpin = AddSpin(sizes, "FitHeightSpin", 1, 1 << 20, extras.FitHeight);
  auto* boxRow = new QHBoxLayout;
  boxRow->addWidget(FitWidthSpin);
  boxRow->addWidget(new QLabel(QStringLiteral("x"), sizes));
  boxRow->addWidget(FitHeightSpin);
  auto* boxLabel = new QLabel(tr("Ра&мка:"), sizes);
  // A label has one buddy, so it names only the width; the height gets an accessible name of its
  // own further down.
  boxLabel->setBuddy(FitWidthSpin);
  sizesForm->addRow(boxLabel, boxRow);
  LongEdgeSpin = AddSpin(sizes, "LongEdgeSpin", 1, 1 << 20, extras.LongEdge);
  sizesForm->addRow(tr("Д&линная сторона:"), LongEdgeSpin);
  ScaleSpin = AddSpin(sizes, "ScaleSpin", 1, 10000, extras.ScalePercent, " %");
  sizesForm->addRow(tr("Мас&штаб:"), ScaleSpin);
  ShrinkOnlyCheck = AddCheck(sizes, sizesForm, "ShrinkOnlyCheck", tr("&Только уменьшать"), extras.ShrinkOnly);
  auto* framing = new QGroupBox(tr("Кадрирование"), sizes);
  framing->setObjectName(QStringLiteral("FramingGroup"));
  auto* framingForm = new QFormLayout(framing);
  FillCombo = AddCombo(framing, "FillCombo", {tr("вписать"), tr("заполнить и обрезать"), tr("вписать с полями")},
                       extras.Fill);
  FillCombo->setToolTip(tr("Что делать с рамкой, когда пропорции другие: заполнить её и обрезать лишнее или добавить поля цвета фона"));
  framingForm->addRow(tr("В р&амку:"), FillCombo);
  // The row number is stored as Gravity, so the order of these nine captions must stay as it is.
  GravityCombo = AddCombo(framing, "GravityCombo",
                          {tr("по центру"), tr("сверху"), tr("снизу"), tr("справа"), tr("слева"), tr("сверху справа"),
                           tr("сверху слева"), tr("снизу справа"), tr("снизу слева")},
                          extras.Gravity);
  framingForm->addRow(tr("&Привязка:"), GravityCombo);
  // Unlike the sides of the box, these start at 0, since 0 is how the crop is turned off.
  AspectWidthSpin = AddSpin(framing, "AspectWidthSpin", 0, 1 << 20, extras.AspectWidth);
  AspectHeightSpin = AddSpin(framing, "AspectHeightSpin", 0, 1 << 20, extras.AspectHeight);
  AspectWidthSpin->setToolTip(tr("Обрезать до этих пропорций без изменения размера; 0: нет"));
  auto* aspectRow = new QHBoxLayout;
  aspectRow->addWidget(AspectWidthSpin);
  aspectRow->addWidget(new QLabel(QStringLiteral(":"), framing));
  aspectRow->addWidget(AspectHeightSpin);
  auto* aspectLabel = new QLabel(tr("Пропорц&ии:"), framing);
  aspectLabel->setBuddy(AspectWidthSpin);
  framingForm->addRow(aspectLabel, aspectRow);
  FlipCombo = AddCombo(framing, "FlipCombo", {tr("нет"), tr("слева направо"), tr("сверху вниз")}, extras.Flip);
  framingForm->addRow(tr("&Отразить:"), FlipCombo);
  // Degrees become rows by dividing by 90: 270 gives row 3. 360 would give 4, which has no row and
  // falls back to 0. Extras() multiplies back by 90.
  TurnCombo = AddCombo(framing, "TurnCombo", {tr("нет"), QStringLiteral("90°"), QStringLiteral("180°"), QStringLiteral("270°")},
                       extras.Turn / 90);
  framingForm->addRow(tr("Повер&нуть по часовой:"), TurnCombo);
  GreyCheck = AddCheck(framing, framingForm, "GreyCheck", tr("Отт&енки серого"), extras.Grey);
  SharpenCheck = AddCheck(framing, framingForm, "SharpenCheck", tr("Повысить ре&зкость"), extras.Sharpen);
  SharpenCheck->setToolTip(tr("Лёгкая нерезкая маска последним шагом, после уменьшения"));
  sizesForm->addRow(framing);
  connect(OutputPlaceCombo, &QComboBox::currentIndexChanged, this, &TExtrasDialog::UpdateFields);
  connect(SizeRuleCombo, &QComboBox::currentIndexChanged, this, &TExtrasDialog::UpdateFields);
  // The two combos got their values before they were connected, so no signal has set the enabled
  // state yet.
  UpdateFields();

  ProblemLabel = new QLabel(this);
  ProblemLabel->setObjectName(QStringLiteral("ProblemLabel"));
  ProblemLabel->setWordWrap(true);
  QPalette warning = ProblemLabel->palette();
  warning.setColor(QPalette::WindowText, QColor(200, 0, 0));
  ProblemLabel->setPalette(warning);
  ProblemLabel->hide();
  layout->addWidget(ProblemLabel);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName(QStringLiteral("ExtrasButtons"));
  ResetButton = buttons->addButton(tr("&Сбросить"), QDialogButtonBox::ResetRole);
  ResetButton->setObjectName(QStringLiteral("ResetButton"));
  ResetButton->setToolTip(tr("Вернуть всем дополнительным настройкам значения по умолчанию"));
  // Resets only what the dialog holds; a caller that reads Extras() after OK keeps its old values
  // if the user then cancels.
  connect(ResetButton, &QPushButton::clicked, this, [this] { Show(TExtras{}); });
  // Connected to the check and not to accept(), so OK cannot close the dialog while a value is
  // refused.
  connect(buttons, &QDialogButtonBox::accepted, this, &TExtrasDialog::AcceptIfUsable);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // A screen reader names each field by its label, here as in the main window; the box's two
  // sides by what they are.
  FitWidthSpin->setAccessibleName(tr("Рамка, ширина"));
  FitHeightSpin->setAccessibleName(tr("Рамка, высота"));
  AspectWidthSpin->setAccessibleName(tr("Пропорции, ширина"));
  AspectHeightSpin->setAccessibleName(tr("Пропорции, высота"));
  // Form rows added with a text have labels with buddies too, so they are covered here. The four
  // names above must be set before this loop: it skips a field that already has one, and would
  // otherwise name a width just by the label of the whole row.
  for (QLabel* label : Pages->findChildren<QLabel*>()) {
    QWidget* field = label->buddy();
    if (field == nullptr || !field->accessibleName().isEmpty()) continue;
    // Drops the shortcut mark and the closing colon: "Ка&мерные RAW:" becomes "Камерные RAW".
    QString name = label->text().remove(QLatin1Char('&')).trimmed();
    if (name.endsWith(QLatin1Char(':'))) name.chop(1);
    field->setAccessibleName(name);
  }

  // A refusal stays only until the user changes something: it is about the values refused.
  // (The line edits include those inside the spin boxes.)
  const auto forget = [this] { ProblemLabel->hide(); };
  // These three signals come from the user's own actions only; setText(), setCurrentIndex() and
  // setChecked() do not emit them, which is why Show() hides the label itself.
  for (QLineEdit* edit : Pages->findChildren<QLineEdit*>()) connect(edit, &QLineEdit::textEdited, this, forget);
  for (QComboBox* combo : Pages->findChildren<QComboBox*>()) connect(combo, &QComboBox::activated, this, forget);
  for (QCheckBox* check : Pages->findChildren<QCheckBox*>()) connect(check, &QCheckBox::clicked, this, forget);
  // Wide enough for every tab where the screen allows; the tabs scroll where it does not.
  FitToScreen(this, sizeHint().expandedTo(QSize(Pages->tabBar()->sizeHint().width() + 40, 0)));
}

// Starts from the copy in extras_ and overwrites what the controls show, so an option without a
// control passes through unchanged. It does not check anything: Problem() calls it to get the
// values to be judged.
TExtras TExtrasDialog::Extras() const {
  TExtras extras = extras_;
  extras.AutoOrient = AutoOrientCheck->isChecked();
  extras.KeepMetadata = KeepMetadataCheck->isChecked();
  extras.ToSrgb = ToSrgbCheck->isChecked();
  extras.ColourConvert = ColourConvertCheck->isChecked();
  extras.KeepDates = KeepDatesCheck->isChecked();
  extras.FileTimeTaken = FileTimeTakenCheck->isChecked();
  extras.WebPLossless = WebPLosslessCheck->isChecked();
  extras.JpegRecompress = JpegRecompressCheck->isChecked();
  extras.StripLocation = StripLocationCheck->isChecked();
  extras.JpegLosslessTurn = JpegLosslessTurnCheck->isChecked();
  extras.JpegOptimize = JpegOptimizeCheck->isChecked();
  extras.PngOptimise = PngOptimiseCheck->isChecked();
  extras.JpegProgressive = JpegProgressiveCheck->isChecked();
  extras.FirstFrame = FirstFrameCheck->isChecked();
  extras.ApngAnimation = ApngCheck->isChecked();
  extras.NotifyWhenDone = NotifyCheck->isChecked();
  // Brought to one spelling: " #FF8000 " is stored as "#ff8000".
  extras.Background = BackgroundEdit->text().trimmed().toLower().toStdString();
  extras.AllPages = AllPagesCheck->isChecked();
  extras.RawMode = std::clamp(RawModeCombo->currentIndex(), 0, 1);
  // Turns the row back into the value: row 2 gives 422. The clamp keeps the index inside the table
  // even when the combo has no current row, which Qt reports as -1.
  extras.JpegChroma = kChromaValues[std::clamp(JpegChromaCombo->currentIndex(), 0, 3)];
  // A size typed in bytes elsewhere stays exact until the thousands shown here are changed.
  if (MaxSizeSpin->value() != extras_.MaxSize / 1000) extras.MaxSize = MaxSizeSpin->value() * 1000;
  extras.OnlyIfSmaller = OnlyIfSmallerCheck->isChecked();
  extras.OutputPlace = OutputPlaceCombo->currentIndex();
  extras.OutputSubfolder = OutputSubfolderEdit->text().toStdString();
  extras.OutputFolder = OutputFolderEdit->text().toStdString();
  extras.TreeBase = TreeBaseEdit->text().toStdString();
  extras.SkipExisting = SkipExistingCheck->isChecked();
  extras.NamePattern = NamePatternEdit->text().toStdString();
  extras.SizeRule = SizeRuleCombo->currentIndex();
  // The values of the rules not chosen stay as they were, so switching back finds them.
  if (FitWidthSpin->isEnabled()) {
    // UpdateFields() enables both sides of the box together, so testing the width covers the
    // height.
    extras.FitWidth = FitWidthSpin->value();
    extras.FitHeight = FitHeightSpin->value();
  }
  // Without the test, a stored 0 that the field's minimum shows as 1 would come back as 1 although
  // the rule was never chosen.
  if (LongEdgeSpin->isEnabled()) extras.LongEdge = LongEdgeSpin->value();
  if (ScaleSpin->isEnabled()) extras.ScalePercent = ScaleSpin->value();
  // Read even while disabled: a check box shows the stored value exactly, so nothing is altered by
  // reading it back.
  extras.ShrinkOnly = ShrinkOnlyCheck->isChecked();
  extras.Fill = FillCombo->currentIndex();
  extras.Gravity = GravityCombo->currentIndex();
  extras.AspectWidth = AspectWidthSpin->value();
  extras.AspectHeight = AspectHeightSpin->value();
  extras.Flip = FlipCombo->currentIndex();
  extras.Turn = TurnCombo->currentIndex() * 90;
  extras.Grey = GreyCheck->isChecked();
  extras.Sharpen = SharpenCheck->isChecked();
  return extras;
}

// Replaces extras_ along with the controls, so options without a control and fields that end up
// disabled also take the new values when Extras() is next called.
void TExtrasDialog::Show(const TExtras& extras) {
  extras_ = extras;
  AutoOrientCheck->setChecked(extras.AutoOrient);
  KeepMetadataCheck->setChecked(extras.KeepMetadata);
  ToSrgbCheck->setChecked(extras.ToSrgb);
  ColourConvertCheck->setChecked(extras.ColourConvert);
  KeepDatesCheck->setChecked(extras.KeepDates);
  FileTimeTakenCheck->setChecked(extras.FileTimeTaken);
  WebPLosslessCheck->setChecked(extras.WebPLossless);
  JpegRecompressCheck->setChecked(extras.JpegRecompress);
  StripLocationCheck->setChecked(extras.StripLocation);
  JpegLosslessTurnCheck->setChecked(extras.JpegLosslessTurn);
  JpegOptimizeCheck->setChecked(extras.JpegOptimize);
  PngOptimiseCheck->setChecked(extras.PngOptimise);
  JpegProgressiveCheck->setChecked(extras.JpegProgressive);
  FirstFrameCheck->setChecked(extras.FirstFrame);
  ApngCheck->setChecked(extras.ApngAnimation);
  NotifyCheck->setChecked(extras.NotifyWhenDone);
  BackgroundEdit->setText(QString::fromStdString(extras.Background));
  AllPagesCheck->setChecked(extras.AllPages);
  RawModeCombo->setCurrentIndex(std::clamp(extras.RawMode, 0, 1));
  JpegChromaCombo->setCurrentIndex(ChromaIndex(extras.JpegChroma));
  // Whole thousands only: 1234567 shows as 1234. Extras() compares the field with extras_.MaxSize
  // / 1000 and writes a new size only when they differ, so 1234567 survives; this needs extras_ to
  // be set already, as it is above.
  MaxSizeSpin->setValue(extras.MaxSize / 1000);
  OnlyIfSmallerCheck->setChecked(extras.OnlyIfSmaller);
  // Same fallback to row 0 as in AddCombo(), needed again because setCurrentIndex() with an index
  // that has no row would leave the combo without a selection.
  OutputPlaceCombo->setCurrentIndex(extras.OutputPlace >= 0 && extras.OutputPlace < OutputPlaceCombo->count() ? extras.OutputPlace : 0);
  OutputSubfolderEdit->setText(QString::fromStdString(extras.OutputSubfolder));
  OutputFolderEdit->setText(QString::fromStdString(extras.OutputFolder));
  TreeBaseEdit->setText(QString::fromStdString(extras.TreeBase));
  SkipExistingCheck->setChecked(extras.SkipExisting);
  // If the text differs from the one shown, this also refreshes the example through textChanged.
  NamePatternEdit->setText(QString::fromStdString(extras.NamePattern));
  SizeRuleCombo->setCurrentIndex(extras.SizeRule >= 0 && extras.SizeRule < SizeRuleCombo->count() ? extras.SizeRule : 0);
  // The spin boxes keep the ranges given by the constructor, so values outside them are brought to
  // the nearest limit here too.
  FitWidthSpin->setValue(extras.FitWidth);
  FitHeightSpin->setValue(extras.FitHeight);
  LongEdgeSpin->setValue(extras.LongEdge);
  ScaleSpin->setValue(extras.ScalePercent);
  ShrinkOnlyCheck->setChecked(extras.ShrinkOnly);
  const auto inRange = [](QComboBox* combo, int index) { combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : 0); };
  inRange(FillCombo, extras.Fill);
  inRange(GravityCombo, extras.Gravity);
  AspectWidthSpin->setValue(extras.AspectWidth);
  AspectHeightSpin->setValue(extras.AspectHeight);
  inRange(FlipCombo, extras.Flip);
  inRange(TurnCombo, extras.Turn / 90);
  GreyCheck->setChecked(extras.Grey);
  SharpenCheck->setChecked(extras.Sharpen);
  // The refusal was about the values just replaced.
  ProblemLabel->hide();
  UpdateFields();
}

// Works on the settings alone, without a dialog, and returns the first complaint or an empty text.
// Only the chosen place is judged: a blank subfolder name does not matter when everything goes to
// one folder. Text made of spaces counts as empty.
QString ExtrasPlaceProblem(const TExtras& extras) {
  // An empty name would quietly mean "beside the source", a relative folder the program's
  // working folder: neither is what the user asked for.
  if (extras.OutputPlace == olSubfolder && QString::fromStdString(extras.OutputSubfolder).trimmed().isEmpty())
    return TExtrasDialog::tr("Укажите имя подпапки.");
  if (extras.OutputPlace == olFolder || extras.OutputPlace == olTree) {
    const QString folder = QString::fromStdString(extras.OutputFolder).trimmed();
    if (folder.isEmpty()) return TExtrasDialog::tr("Укажите папку для сохранения.");
    // "photos/out" is refused and "/home/photos/out" passes. Whether the folder exists is not
    // looked at.
    if (!QDir::isAbsolutePath(folder)) return TExtrasDialog::tr("Папку нужно указать полным путём, от «/».");
  }
  return QString();
}

// Returns the first complaint and sets field to the control it concerns, or returns an empty text
// with field null. The order is place, name pattern, background, sizes, so the user is shown one
// problem at a time.
QString TExtrasDialog::Problem(QWidget*& field) const {
  field = nullptr;
  if (const QString problem = ExtrasPlaceProblem(Extras()); !problem.isEmpty()) {
    // The check above complains about a subfolder name only when that row is chosen; its other
    // complaints are about the folder.
    field = OutputPlaceCombo->currentIndex() == olSubfolder ? OutputSubfolderEdit : OutputFolderEdit;
    return problem;
  }
  // The text returned is the tag that was not understood, and it goes into the message; empty
  // means the pattern can be used.
  if (const std::string bad = NamePatternProblem(NamePatternEdit->text().toStdString()); !bad.empty()) {
    field = NamePatternEdit;
    return tr("Шаблон имени: неизвестная метка %1.").arg(QString::fromStdString(bad));
  }
  uint8_t bgr[3];
  const std::string background = BackgroundEdit->text().trimmed().toStdString();
  // An empty background is allowed and means no colour. The bytes parsed into bgr are not used
  // here, only whether parsing worked.
  if (!background.empty() && !ParseBackground(background, bgr)) {
    field = BackgroundEdit;
    return tr("Фон: укажите цвет в виде #rrggbb.");
  }
  for (QSpinBox* spin : {FitWidthSpin, FitHeightSpin, LongEdgeSpin, ScaleSpin}) {
    // Looks at the text and not at value(), which still gives a number when the field has been
    // emptied. Fields of rules not chosen are skipped, as Extras() does not read them.
    if (spin->isEnabled() && !spin->hasAcceptableInput()) {
      field = spin;
      return tr("Размер: введите целое число от %1 до %2.").arg(spin->minimum()).arg(spin->maximum());
    }
  }
  return QString();
}

void TExtrasDialog::AcceptIfUsable() {
  QWidget* field = nullptr;
  const QString problem = Problem(field);
  if (problem.isEmpty()) {
    accept();
    return;
  }
  // The dialog stays open with everything typed still in it; the message remains until the next
  // change by the user or a reset.
  ProblemLabel->setText(problem);
  ProblemLabel->show();
  if (field == nullptr) return;
  // The field may be on another page: show that page first.
  for (int i = 0; i < Pages->count(); ++i)
    if (Pages->widget(i)->isAncestorOf(field)) Pages->setCurrentIndex(i);
  // The focus can be taken because Problem() names only fields that are in use for the chosen
  // place or rule; a disabled field would ignore this.
  field->setFocus(Qt::OtherFocusReason);
}

// Meant to be called after construction and before the dialog is shown; until then the example has
// no source and the label stays empty. An example without a source is allowed and gives no example
// either.
void TExtrasDialog::SetNameExample(const TNameExample& example) {
  example_ = example;
  // Cleared first, so that the capture time of an earlier example file cannot remain when the new
  // one has none.
  exampleFacts_ = TNameFacts{};
  exampleFacts_.Position = example.Position;
  // Read once: the example follows each key typed.
  if (!example.Source.empty()) exampleFacts_.HasTime = CaptureTimeOf(example.Source, exampleFacts_.Time);
  UpdateNameExample();
}

// Ends in one of three ways: the unknown tag is named, the label is cleared, or an example name is
// shown. The tag is checked first, so a mistyped pattern is reported even when there is no file to
// make an example for.
void TExtrasDialog::UpdateNameExample() {
  const std::string pattern = NamePatternEdit->text().toStdString();
  if (const std::string bad = NamePatternProblem(pattern); !bad.empty()) {
    NameExampleLabel->setText(tr("Неизвестная метка: %1").arg(QString::fromStdString(bad)));
    return;
  }
  if (pattern.empty() || example_.Source.empty()) {
    NameExampleLabel->clear();
    return;
  }
  // As the run names it before the prefix: the rules applied, the size only known by then.
  TExtras extras;
  // Only the pattern is carried over and everything else keeps its default. The place chosen in
  // the dialog makes no difference here, since just the file name is taken from the path in the
  // end.
  extras.NamePattern = pattern;
  // The name is built from the pattern first and the name rules are applied to the result. Those
  // rules come from SaveSettings() and not from this dialog, so they follow what is set there at
  // the moment.
  const std::string path = ApplyNameRules(OutputPathFor(example_.Source, example_.FormatIndex, extras, exampleFacts_),
                                          SaveSettings().Transliterate, SaveSettings().SpaceRule);
  NameExampleLabel->setText(tr("Пример: %1").arg(QString::fromStdString(ExtractFileName(path))));
}

// Runs from the constructor, from Show() and whenever either combo changes. More than looks
// depends on it: Extras() keeps the old number of a disabled size field, and Problem() does not
// check such a field.
void TExtrasDialog::UpdateFields() {
  const int place = OutputPlaceCombo->currentIndex();
  OutputSubfolderEdit->setEnabled(place == 1);
  // Both one-folder rows need the folder; only the last, which keeps subfolders, also needs the
  // base they are counted from.
  OutputFolderEdit->setEnabled(place == 2 || place == 3);
  TreeBaseEdit->setEnabled(place == 3);
  const int rule = SizeRuleCombo->currentIndex();
  FitWidthSpin->setEnabled(rule == 1);
  FitHeightSpin->setEnabled(rule == 1);
  LongEdgeSpin->setEnabled(rule == 2);
  ScaleSpin->setEnabled(rule == 3);
  // Shrinking only makes sense with any size rule, so it is off just for row 0, while the fill
  // choice below applies to the box alone.
  ShrinkOnlyCheck->setEnabled(rule != 0);
  FillCombo->setEnabled(rule == 1);
}

}  // namespace kavlo
