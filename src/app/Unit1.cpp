// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/extras_dialog.h"
#include "app/translation.h"
#include "convert/choices.h"
#include "convert/converter_thread.h"
#include "convert/extras.h"
#include "convert/folder_walk.h"
#include "convert/photo_extras.h"
#include "convert/prompts.h"
#include "picture/format_table.h"
#include "picture/picture_files.h"
#include "platform/exception.h"
#include "platform/file_io.h"
#include "platform/message.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "platform/thread.h"
#include "platform/version.h"
#include "settings/settings.h"

namespace kavlo {

namespace {

// The caption's number is the window's own text; the build's version follows in the attribution.
const char* const kCaption = "KAVLO  ver. 1.070";
// QT_TRANSLATE_NOOP only marks the literal for the translation tools and leaves it untranslated.
// The lookup happens where the text is shown, by tr(kAttribution), so the context given here must
// stay kavlo::TAForm1, the class whose tr() looks it up.
const char* const kAttribution = QT_TRANSLATE_NOOP("kavlo::TAForm1", "Пакетный конвертер картинок проекта KAVLO");
const char* const kWebAddress = "https://kavlo.github.io";
const char* const kMailAddress = "kavlo@example.org";
const char* const kDigitsOnlyText = QT_TRANSLATE_NOOP("kavlo::TAForm1", "Число должно содержать только символы цифр.");

// The width the left half starts with and the least it keeps once a drag of the splitter ends. The
// positions in CreateControls are laid out for it, so a change here has to go through them as
// well.
constexpr int kPanel5Width = 401;
constexpr int kStatusBarHeight = 19;
constexpr int kSplitterWidth = 7;

// Each line is translated on its own; blank lines stay blank.
const char* const kHelpLines[] = {
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "Инструкция:"),
    "==========",
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "1. Кнопкой \"+Обзор\" выбрать в диалоговом окне перечень файлов, "),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "подлежащих обработке."),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "2. В списке \"В формат\" выбрать необходимый окончательный формат."),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "3. В списке \"Операция\" выбрать операцию, предваряющую "),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "конвертированию."),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "4. Нажать кнопку \"Старт\"."),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "5. Для останова конвертирования на клавиатуре нажать \"ESC\" или в "),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "окне кнопку \"Стоп\"."),
    "",
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "Примечания:"),
    "===========",
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "- Если сохраняемый файл уже существует, то в начало его имени "),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "добавляются символы, указанные в поле \"С символами в начале "),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "имени\", чтобы "),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "сформировать непохожее имя сохраняемого файла."),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "- Если имя сохраняемого файла содержит символы кириллицы и "),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "включена опция \"Выполнять транслитерацию\", то они преобразуются в "),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "латинские символы, аналогичные по звучанию."),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "- Включите опцию \"Удалять пробелы\", если необходимо удалить пробелы "),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "из имени файла."),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "- При указании для масштабирования только одной из величин (ширины "),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "или высоты) недостающий параметр будет вычислен с учётом "),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "соотношения сторон оригинала."),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "- Клик на файле в списке покажет картинку."),
    "",
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "Операции:"),
    "=========",
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "- Copy - копировать без изменений в выбранный формат."),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "- Resize - масштабировать картинку."),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "- Rotate - повернуть картинку."),
    "",
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "Настройки:"),
    "==========",
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "Если у вас в компьютере установлен многоядерный процессор, то"),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "параметр \"CPUs\" можно установить в количество на единицу большее,"),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "чем количество реальных ядер. Тогда программа выполнит работу"),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "быстрее. Примеры:"),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "1 ядро, тогда CPUs=2"),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "2 ядро, тогда CPUs=3"),
    "...",
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "При этом, загрузка процессора будет максимальна. Если необходимо,"),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "чтобы одновременно с данной программой работали и другие"),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "программы, тогда:"),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "1 ядро, тогда CPUs=1"),
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "2 ядра, тогда CPUs=2"),
    "...",
    QT_TRANSLATE_NOOP("kavlo::TAForm1", "или оставить в положение \"Авто\"."),
};

// For texts, which are UTF-8 both in this source and in the core. File names go through PathText
// and PathBytes instead, because they follow the file system's encoding.
QString Q(const char* text) { return QString::fromUtf8(text); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Paths travel as the file system's bytes in the core and as text in the window.
std::string PathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }
// The inverse of PathBytes. The file list holds paths as text from here, and FileAt and the
// preview turn them back into bytes, so both directions have to use the same QFile encoding pair.
QString PathText(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

// The size is in pixels, not points, because the controls are placed at fixed pixel positions. A
// point size would grow with the screen's resolution setting and push texts out of their places.
// Where Liberation Sans is not installed, the system's general font family stands in at the same
// size.
QFont BaseFont() {
  QFont font;
  if (QFontDatabase::hasFamily(QStringLiteral("Liberation Sans"))) {
    font.setFamily(QStringLiteral("Liberation Sans"));
  } else {
    font.setFamily(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  }
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

// List items of a fixed height.
class TFixedHeightDelegate : public QStyledItemDelegate {
 public:
  TFixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The width still comes from the base class, so long entries are measured as usual; only the
    // height is replaced.
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(height_);
    return size;
  }

 private:
  int height_;
};

// The diskette of the profile button, 16 x 16.
QIcon DisketteIcon() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(QColor(0, 0, 0));
  p.setBrush(QColor(40, 60, 140));
  // An outlined drawRect covers one pixel more than the width it is given: 13 from position 1
  // reaches pixel 14, which leaves one clear pixel on every side of the 16. The fillRect below has
  // no outline and covers exactly its 2 x 2.
  p.drawRect(1, 1, 13, 13);
  p.setBrush(QColor(250, 250, 250));
  p.drawRect(3, 1, 9, 6);          // label
  p.setBrush(QColor(190, 190, 190));
  p.drawRect(4, 10, 7, 4);         // shutter
  p.fillRect(9, 11, 2, 2, QColor(40, 60, 140));
  return QIcon(pixmap);
}

// The program's icon: a framed picture with a two-way arrow.
QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing is done in a space of 32 x 32 units and scaled for each size, so the shapes are
    // written once. At 48 pixels the factor is 1.5 and the frame from 2 to 30 lands on 3 to 45; at
    // 16 the factor is 0.5.
    p.scale(size / 32.0, size / 32.0);
    p.setPen(QPen(QColor(30, 30, 30), 1.5));
    p.setBrush(QColor(120, 180, 235));
    p.drawRect(QRectF(2, 4, 28, 24));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 150, 60));
    QPainterPath hill;
    hill.moveTo(3, 27);
    hill.lineTo(12, 15);
    hill.lineTo(19, 22);
    hill.lineTo(23, 18);
    hill.lineTo(29, 27);
    hill.closeSubpath();
    p.drawPath(hill);
    p.setBrush(QColor(250, 210, 60));
    p.drawEllipse(QRectF(21, 7, 6, 6));
    icon.addPixmap(pixmap);
  }
  return icon;
}

// Creates a control under its parent, which then owns and deletes it. The extra arguments go to
// the constructor ahead of the parent, as Qt's widget constructors expect, so Make<QLabel>(...,
// text) calls QLabel(text, parent). Left and top count from the parent's corner.
template <class T, class... Args>
T* Make(QWidget* parent, const char* name, int left, int top, int width, int height, Args&&... args) {
  T* control = new T(std::forward<Args>(args)..., parent);
  control->setObjectName(QString::fromLatin1(name));
  control->setGeometry(left, top, width, height);
  return control;
}

// Static texts: top-left aligned on one line; a text wider than its place widens the control
// rather than being cut.
QLabel* MakeText(QWidget* parent, const char* name, int left, int top, int width, int height,
                 const QString& text, bool autoSize = true) {
  QLabel* label = Make<QLabel>(parent, name, left, top, width, height, text);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setWordWrap(false);
  // Static texts are opaque: they cover what their parent draws beneath them.
  label->setAutoFillBackground(true);
  // The text is already translated here, so a longer translation widens the label; a shorter one
  // keeps the width of the layout. The measure uses the font inherited from the parent.
  if (autoSize) label->resize(std::max(width, label->fontMetrics().horizontalAdvance(label->text())), height);
  return label;
}

// Check boxes likewise widen rather than cut their caption.
QCheckBox* MakeCheck(QWidget* parent, const char* name, int left, int top, int width, int height,
                     const QString& text) {
  QCheckBox* box = Make<QCheckBox>(parent, name, left, top, width, height, text);
  // The size hint counts the tick box and its gap as well as the caption, which a measure of the
  // text alone would miss.
  box->resize(std::max(width, box->sizeHint().width()), height);
  return box;
}

// The captions of a shared list, as the core's texts.
template <class List>
QStringList Captions(const List& list) {
  // The order of the shared list is kept, because the combo box's index is later used as the index
  // into that list, as in FormatEntry(FormatCombo->currentIndex()). Sorting or filtering here
  // would make the window pick other entries than it shows.
  QStringList captions;
  for (const auto& entry : list) captions << CoreText(entry.Caption);
  return captions;
}

TComboBox* MakeCombo(QWidget* parent, const char* name, int left, int top, int width, int height,
                     const QStringList& items) {
  TComboBox* combo = Make<TComboBox>(parent, name, left, top, width, height);
  // The first item added to an empty QComboBox becomes the current one. Signals are held while the
  // list is filled, and the SelectIndex(-1) at the end takes that selection back, so the box has
  // no choice until FormCreate makes one.
  QSignalBlocker blocker(combo);
  for (const QString& item : items) combo->addItem(item);
  combo->setItemDelegate(new TFixedHeightDelegate(13, combo));
  combo->SelectIndex(-1);
  return combo;
}

}  // namespace

// Translates Qt's key numbers into Windows virtual-key codes, the numbering that FormKeyDown and
// the run behind it receive. Letters and digits have the same value in both systems and pass
// unchanged.
int VirtualKeyCode(int qtKey) {
  if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)) return qtKey;
  // Both systems number the function keys without gaps, so the distance from F1 carries over: F5
  // is 4 past F1 and gives 112 + 4 = 116.
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 112 + (qtKey - Qt::Key_F1);
  switch (qtKey) {
    case Qt::Key_Escape: return kEscapeKey;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: case Qt::Key_Backtab: return 9;
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    default: break;
  }
  // Every other key still counts as "a key other than Esc".
  const int code = qtKey & 0xffff;
  // Keeps 0 and the code of Esc out of the result, so an unlisted key can't pass for Esc.
  // Qt::Key_Menu, 0x01000055, gives 0x55 = 85; a key whose low 16 bits happen to be 0 or Esc's
  // code gives 255.
  return code == 0 || code == kEscapeKey ? 255 : code;
}

// ---- construction ------------------------------------------------------------------------------

TAForm1::TAForm1(TFormOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("AForm1"));
  // A dialog service handed in by the caller is borrowed and has to outlive the window. Without
  // one the window makes its own and keeps it in ownDialogs_; the rest of the code uses dialogs_
  // and needs not know which it is.
  if (options_.Dialogs != nullptr) {
    dialogs_ = options_.Dialogs;
  } else {
    ownDialogs_ = std::make_unique<TQtDialogService>();
    dialogs_ = ownDialogs_.get();
  }
  // The executable's path decides where settings and profiles are kept, so it has to be filled in
  // before PlacesFor is asked.
  if (options_.ExecutablePath.empty()) options_.ExecutablePath = ExecutablePath();
  places_ = PlacesFor(options_.ExecutablePath, options_.UserConfigFolder);
  // An installed program's settings and profiles go to a folder that may not exist yet.
  if (places_.Installed) ForceFolder(places_.ProfileSaveFolder);
  if (!options_.ExitNow) {
    // A caller may supply its own way out, so this default is set only where none was given. It
    // does not return.
    options_.ExitNow = [] {
      // Workers still writing leave no named temporary files behind.
      RemoveTemporaryFiles();
      // std::_Exit runs neither exit handlers nor static destructors, and need not flush the C
      // streams, so whatever is still buffered for stdout or a file is written out first.
      std::fflush(nullptr);
      std::_Exit(0);
    };
  }

  // Workers reach the window through queued calls on this thread; messages from any thread
  // become boxes here.
  SetWakeMainThreadHook([] {
    // Called on the thread that has something to hand over. The queued call returns at once, and
    // CheckSynchronize then runs on the application object's thread. The application object is the
    // target, not the window, so a call still waiting in the queue does not depend on the window
    // being alive.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { CheckSynchronize(); },
                              Qt::QueuedConnection);
  });
  SetShowMessageHook([this](const std::string& text) {
    const QString message = CoreText(text);
    // On the window's own thread the box is opened directly, since a blocking queued call to one's
    // own thread would wait for itself for ever. From another thread the call blocks until the box
    // is closed, so a worker goes on only after its message has been read.
    if (QThread::currentThread() == thread()) {
      dialogs_->ShowMessage(this, message);
    } else {
      QMetaObject::invokeMethod(this, [this, message] { dialogs_->ShowMessage(this, message); },
                                Qt::BlockingQueuedConnection);
    }
  });

  // The run gets this window as its host and calls back into it. It has to exist before
  // FormCreate, which sets its WorkerCount.
  run_ = std::make_unique<TConversionRun>(*this);

  setWindowTitle(Q(std::string(kCaption) + " (the KAVLO project, " + kVersion + ")"));
  setWindowIcon(ProgramIcon());
  // Set before the controls are made: they inherit it, and MakeText and MakeCheck measure their
  // captions with it while creating them.
  setFont(BaseFont());
  CreateControls();
  SetTabOrder();
  // Made smaller than this, the window would hide the file list with its buttons.
  setMinimumSize(kPanel5Width + kSplitterWidth + Splitter1->MinSize, LeftHalfMinimumHeight());
  resize(820, 576);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Centres an outer size of 828 x 610, which is the 820 x 576 inner area with 8 and 34 pixels
    // allowed for the frame. On a free area of 1920 x 1080 the centre is (959, 539) and the window
    // goes to (545, 234).
    move(area.center() - QPoint(828 / 2, 610 / 2));
  }
  // The window sees every key before the focused control does.
  QCoreApplication::instance()->installEventFilter(this);
  // Comes last, because it reads the settings into the controls and the run, both of which must
  // exist by now.
  FormCreate();
}

TAForm1::~TAForm1() {
  // Removed first, since processEvents below still delivers events and they should no longer pass
  // through a window being taken down. The watch feed is stopped next, before the wait for the
  // workers begins.
  QCoreApplication::instance()->removeEventFilter(this);
  if (watchFeed_) watchFeed_->Stop();
  // Workers report to this window: let every one of them finish before it goes.
  while (LiveThreadCount() > 0) {
    // Both calls are needed for the wait to end. A worker may be blocked on something this thread
    // has to do for it: CheckSynchronize handles the calls handed over, and processEvents delivers
    // the queued ones, among them the blocking message box of the hook set in the constructor.
    CheckSynchronize(5);
    QCoreApplication::processEvents();
  }
  // Taken away only after the last worker has ended, as workers may use the hooks until then. The
  // message hook holds a pointer to this window and must not remain after it.
  SetShowMessageHook({});
  SetWakeMainThreadHook({});
}

std::string TAForm1::ProgramFolder() const { return ExtractFilePath(options_.ExecutablePath); }
std::string TAForm1::SettingsFile() const { return places_.SettingsFile; }

QStringList TAForm1::HelpLines() {
  QStringList lines;
  // Rulers such as "==========" and the "..." lines are not marked for translation; tr() gives
  // back a text it has no translation for, so they come through unchanged.
  for (const char* line : kHelpLines) lines << (*line != '\0' ? tr(line) : QString());
  return lines;
}

QStringList TAForm1::OpenPictureFilters() {
  QStringList filters = {QStringLiteral("Windows or OS/2 BitMap files (*.bmp)"),
                         QStringLiteral("JPEG files (*.jpg *.jpeg)"),
                         QStringLiteral("Portable Network Graphics files (*.png)"),
                         QStringLiteral("Truevision Targa files (*.tga)")};
  // Joins the extensions into the pattern list Qt expects inside the brackets: ".jpg" and ".jpeg"
  // become "*.jpg *.jpeg". The extensions bring their own dot.
  const auto patterns = [](const std::vector<std::string>& extensions) {
    QStringList list;
    for (const std::string& ext : extensions) list << "*" + Q(ext);
    return list.join(' ');
  };
  filters << "All types (" + patterns(ReadableExtensions()) + ")";
  // The other formats after "All types", so the filter chosen by index 5 stays that one.
  for (const TPictureFormat* format : PictureFormats()) {
    // The first four formats already have hand-written filters above. A format is recognised as
    // one of them by comparing record pointers, so it is left out here even if its name or
    // extensions change.
    bool firstFour = false;
    for (int32_t i = fmtBmp; i <= fmtTga; ++i) firstFour = firstFour || FormatEntry(i)->Record == format;
    if (!firstFour) filters << Q(format->DisplayName) + " (" + patterns(RecordWords(format->Extensions)) + ")";
  }
  return filters;
}

QString TAForm1::ProfileFilter() { return QStringLiteral("KAVLO profile (*.pfl)"); }

void TAForm1::CreateControls() {
  // Builds parents before their children and connects signals only after the controls exist, so
  // filling the lists here reaches no handler of the window. The positions and sizes are starting
  // values: AlignControls moves the docked parts whenever the window or the splitter changes,
  // while the controls inside the panels stay where they are put here.
  Panel5 = Make<TPanel>(this, "Panel5", 0, 0, kPanel5Width, 557);

  // The top strip: attribution and the two addresses.
  Panel3 = Make<TPanel>(Panel5, "Panel3", 0, 0, kPanel5Width, 41, QStringLiteral("Panel3"));
  Panel3->setMouseTracking(true);
  StaticText2 = MakeText(Panel3, "StaticText2", 8, 8, 252, 17, tr(kAttribution));
  QFont linkFont = BaseFont();
  linkFont.setPixelSize(13);
  QPalette linkPalette = palette();
  linkPalette.setColor(QPalette::WindowText, QColor(0, 0, 255));
  Label8 = Make<TLinkLabel>(Panel3, "Label8", 8, 24, 164, 16, Q(kWebAddress));
  Label2 = Make<TLinkLabel>(Panel3, "Label2", 283, 8, 110, 16, Q(kMailAddress));
  for (TLinkLabel* label : {Label8, Label2}) {
    label->setFont(linkFont);
    label->setPalette(linkPalette);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setAutoFillBackground(true);
    // Labels take the width of their caption.
    label->resize(label->sizeHint().width(), 16);
  }

  // The file list.
  GroupBox1 = Make<TGroupBox>(Panel5, "GroupBox1", 0, 41, kPanel5Width, 199,
                              tr(" Список выбранных файлов "));
  Panel2 = Make<TPanel>(GroupBox1, "Panel2", 2, 15, kPanel5Width - 4, 33);
  ClearFilesListButton = Make<QPushButton>(Panel2, "ClearFilesListButton", 8, 4, 57, 23, tr("Очистить"));
  ClearFilesListButton->setToolTip(tr("Очистить список"));
  BrowseFilesListButton = Make<QPushButton>(Panel2, "BrowseFilesListButton", 70, 4, 45, 23, tr("+Обзор"));
  BrowseFilesListButton->setToolTip(tr("Добавить файлы в список"));
  DeleteButton = Make<QPushButton>(Panel2, "DeleteButton", 120, 4, 49, 23, tr("Удалить"));
  DeleteButton->setToolTip(tr("Удалить строку из списка"));
  IgnoreErrorsCheck = MakeCheck(Panel2, "IgnoreErrorsCheck", 184, 8, 97, 17, tr("Игнор. ошибки"));
  StaticText1 = MakeText(Panel2, "StaticText1", 288, 8, 34, 17, QStringLiteral("CPUs:"));
  // Left empty here. FormCreate fills it once the number of processors is known.
  CPUsCombo = MakeCombo(Panel2, "CPUsCombo", 320, 4, 54, 21, {});
  BrowseMemo = Make<TListBox>(GroupBox1, "BrowseMemo", 2, 48, kPanel5Width - 4, 149);
  BrowseMemo->SetItemHeight(13);

  // The conversion choices.
  Panel1 = Make<TPanel>(Panel5, "Panel1", 0, 240, kPanel5Width, 317);
  GroupBox3 = Make<TGroupBox>(Panel1, "GroupBox3", 8, 0, 385, 41, tr(" Сохранять "));
  StaticText17 = MakeText(GroupBox3, "StaticText17", 8, 18, 59, 17, tr("В формат :"));
  FormatCombo = MakeCombo(GroupBox3, "FormatCombo", 72, 16, 145, 21, Captions(Formats()));
  StaticText20 = MakeText(GroupBox3, "StaticText20", 224, 20, 72, 17, QStringLiteral("JPEG Quality :"));
  JpgCombo = MakeCombo(GroupBox3, "JpgCombo", 296, 16, 49, 21, {});
  {
    QSignalBlocker blocker(JpgCombo);
    // The position in this list stands for the quality: QualityForIndex turns an index into a
    // value and QualityIndexFor goes back. Profiles store the index, so the items have to follow
    // QualityForIndex exactly.
    for (int32_t i = 0; i < kQualityListCount; ++i) JpgCombo->addItem(QString::number(QualityForIndex(i)));
  }
  StaticText21 = MakeText(GroupBox3, "StaticText21", 352, 20, 12, 17, QStringLiteral("%"));

  GroupBox2 = Make<TGroupBox>(Panel1, "GroupBox2", 8, 40, 385, 57, tr(" Имя файла "));
  StaticText18 = MakeText(GroupBox2, "StaticText18", 8, 18, 160, 17, tr("С символами в начале имени :"));
  AddEdit = Make<QLineEdit>(GroupBox2, "AddEdit", 168, 14, 65, 21, QStringLiteral("n"));
  StaticText5 = MakeText(GroupBox2, "StaticText5", 240, 18, 50, 17, tr("Пробелы"));
  DelSpaceCombo = MakeCombo(GroupBox2, "DelSpaceCombo", 292, 14, 85, 21,
                            {tr("Оставить"), tr("Удалять"), tr("Заменить подчёркиванием")});
  RusToLatCheck = MakeCheck(GroupBox2, "RusToLatCheck", 8, 36, 161, 17, tr("Выполнять транслитерацию"));
  JPGSecurCheck = MakeCheck(GroupBox2, "JPGSecurCheck", 184, 36, 177, 17, tr("Безопасное сохранение JPEG"));

  StaticText19 = MakeText(Panel1, "StaticText19", 8, 106, 60, 17, tr("Операция :"));
  OperationCombo = MakeCombo(Panel1, "OperationCombo", 68, 104, 117, 21, Captions(Operations()));
  OperationResizeWidthEdit = Make<QLineEdit>(Panel1, "OperationResizeWidthEdit", 192, 104, 41, 21);
  OperationResizeHeightEdit = Make<QLineEdit>(Panel1, "OperationResizeHeightEdit", 242, 104, 41, 21);
  // Does not widen to its text, because it sits in the gap between the two size boxes: the width
  // box ends at 192 + 41 = 233 and the height box begins at 242, so the label has the pixels from
  // 234 to 241.
  StaticText23 = MakeText(Panel1, "StaticText23", 234, 110, 8, 17, QStringLiteral("x"), /*autoSize=*/false);
  StaticText23->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  ConvApplyButton = Make<QPushButton>(Panel1, "ConvApplyButton", 288, 104, 65, 21, tr("Старт"));
  QFont startFont = BaseFont();
  startFont.setPixelSize(13);
  startFont.setBold(true);
  ConvApplyButton->setFont(startFont);
  StopButton = Make<QPushButton>(Panel1, "StopButton", 360, 104, 35, 21, tr("Стоп"));
  QFont stopFont = BaseFont();
  stopFont.setBold(true);
  StopButton->setFont(stopFont);
  // Nothing is running yet. SetRunControls switches this button and "Старт" in opposite directions
  // from here on.
  StopButton->setEnabled(false);
  StaticText3 = MakeText(Panel1, "StaticText3", 8, 130, 57, 17, tr("Сгладить :"));
  SmoothCombo = MakeCombo(Panel1, "SmoothCombo", 68, 128, 145, 21, Captions(Smoothings()));
  StaticText4 = MakeText(Panel1, "StaticText4", 8, 154, 56, 17, tr("Профиль :"));
  ProfileCombo = MakeCombo(Panel1, "ProfileCombo", 68, 152, 301, 21, {});
  SaveProfileButton = Make<QToolButton>(Panel1, "SaveProfileButton", 376, 152, 21, 21);
  SaveProfileButton->setIcon(DisketteIcon());
  SaveProfileButton->setIconSize(QSize(16, 16));
  // Without focus on click, the keyboard stays with the control the user was working in.
  SaveProfileButton->setFocusPolicy(Qt::NoFocus);
  SaveProfileButton->setToolTip(tr("Сохранить профиль"));

  Memo1 = Make<QPlainTextEdit>(Panel1, "Memo1", 0, 176, kPanel5Width, 141);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A text box normally takes Tab as a character, which would hold the keyboard inside it. With
  // this, Tab goes on to the next control in the order set by SetTabOrder.
  Memo1->setTabChangesFocus(true);
  Memo1->setPlainText(HelpLines().join(QLatin1Char('\n')));

  Splitter1 = Make<TSplitter>(this, "Splitter1", kPanel5Width, 0, kSplitterWidth, 557);

  ResultScrollBox = Make<QScrollArea>(this, "ResultScrollBox", kPanel5Width + kSplitterWidth, 0, 412, 557);
  ResultScrollBox->setFocusPolicy(Qt::NoFocus);
  ResultScrollBox->setWidgetResizable(true);
  // Made without a parent, since setWidget hands it to the scroll area, which then owns it.
  SrcImage = new TImage;
  SrcImage->setObjectName(QStringLiteral("SrcImage"));
  ResultScrollBox->setWidget(SrcImage);

  StatusBar = Make<TStatusBar>(this, "StatusBar", 0, 557, 820, kStatusBarHeight);
  // Panels are addressed by their position in this list, counted from 0: panel 0 shows the file
  // name, panel 4 the number of cores, and panel 5 carries the progress bar. Inserting a width in
  // the middle would move them all.
  StatusBar->SetPanels({300, 100, 55, 55, 70, 50}, 5);

  // Wiring.
  connect(Splitter1, &TSplitter::ResizeTo, this, [this](int width) {
    // The wish is only noted here; AlignControls decides the width the left half really gets, so
    // the splitter, the panel and the preview are placed from one calculation.
    panel5Width_ = width;
    AlignControls();
  });
  connect(Splitter1, &TSplitter::Moved, this, &TAForm1::Splitter1Moved);
  connect(StatusBar, &TStatusBar::DrawPanel, this, &TAForm1::StatusBarDrawPanel);
  connect(BrowseFilesListButton, &QPushButton::clicked, this, &TAForm1::BrowseFilesListButtonClick);
  connect(ClearFilesListButton, &QPushButton::clicked, this, &TAForm1::ClearFilesListButtonClick);
  connect(DeleteButton, &QPushButton::clicked, this, &TAForm1::DeleteButtonClick);
  connect(BrowseMemo, &TListBox::Clicked, this, &TAForm1::BrowseMemoClick);
  previewDecoder_ = new TPreviewDecoder(this);
  connect(previewDecoder_, &TPreviewDecoder::Ready, this,
          [this](const QString&, const QImage& image, const QString& message, const QString& caption) {
            // Runs on the window's thread when the decoder has finished. The message comes before
            // the picture is replaced, and the layout is redone only when the caption differs, as
            // the line above the preview takes its height from the preview's area.
            if (!message.isEmpty()) dialogs_->ShowMessage(this, CoreText(message.toStdString()));
            SrcImage->SetPicture(image);
            if (caption != resultText_) {
              resultText_ = caption;
              ResultLine->setToolTip(caption);
              AlignControls();
            }
          });
  connect(BrowseMemo, &TListBox::FilesDropped, this, [this](const QStringList& paths) {
    // Dropped files count as chosen in the dialog, and only while the dialog could be opened.
    if (BrowseFilesListButton->isEnabled()) AppendFiles(paths);
  });
  connect(IgnoreErrorsCheck, &QCheckBox::clicked, this, &TAForm1::IgnoreErrorsCheckClick);
  connect(CPUsCombo, &TComboBox::Changed, this, &TAForm1::CPUsComboChange);
  connect(ConvApplyButton, &QPushButton::clicked, this, &TAForm1::ConvApplyButtonClick2);
  connect(StopButton, &QPushButton::clicked, this, &TAForm1::StopButtonClick);
  connect(OperationCombo, &TComboBox::Changed, this, &TAForm1::OperationComboChange);
  connect(OperationCombo, &TComboBox::DroppingDown, this, [this] { SetComboDropDownWidth(OperationCombo); });
  connect(FormatCombo, &TComboBox::Changed, this, &TAForm1::FormatComboChange);
  connect(FormatCombo, &TComboBox::DroppingDown, this, [this] { SetComboDropDownWidth(FormatCombo); });
  connect(DelSpaceCombo, &TComboBox::DroppingDown, this, [this] { SetComboDropDownWidth(DelSpaceCombo); });
  connect(JpgCombo, &TComboBox::Picked, this, &TAForm1::JpgComboClick);
  connect(JpgCombo, &TComboBox::Changed, this, &TAForm1::JpgComboChange);
  connect(ProfileCombo, &TComboBox::Changed, this, &TAForm1::ProfileComboChange);
  connect(SaveProfileButton, &QToolButton::clicked, this, &TAForm1::SaveProfileButtonClick);
  connect(Panel3, &TPanel::MouseMoved, this, &TAForm1::Panel3MouseMove);
  connect(Label8, &TLinkLabel::MouseMoved, this, [this] { Label2MouseMove(Label8); });
  connect(Label2, &TLinkLabel::MouseMoved, this, [this] { Label2MouseMove(Label2); });
  connect(Label8, &TLinkLabel::Clicked, this, &TAForm1::Label8Click);
  connect(Label2, &TLinkLabel::Clicked, this, &TAForm1::Label2Click);
  // The values the save reads on the workers follow their controls.
  connect(RusToLatCheck, &QCheckBox::toggled, this,
          [](bool checked) { SaveSettings().Transliterate.store(checked); });
  connect(DelSpaceCombo, &TComboBox::Changed, this,
          [this] { SaveSettings().SpaceRule.store(DelSpaceCombo->currentIndex()); });

  // "Показать результат" follows every choice that changes the result, set by the user or by a
  // profile: one look once the changes of one event have all been made.
  for (TComboBox* combo : {FormatCombo, JpgCombo, OperationCombo, SmoothCombo}) {
    // These are QComboBox's own signals, which also fire when code changes the selection, so a
    // profile refreshes the result as a click does. editTextChanged is needed beside them for a
    // quality typed by hand that matches no item.
    connect(combo, &QComboBox::currentIndexChanged, this, &TAForm1::RefreshResult);
    connect(combo, &QComboBox::editTextChanged, this, &TAForm1::RefreshResult);
  }
  for (QLineEdit* edit : {OperationResizeWidthEdit, OperationResizeHeightEdit})
    connect(edit, &QLineEdit::textChanged, this, &TAForm1::RefreshResult);

  // Additions to the window live in the file list's context menu; none moves a control.
  ExtrasAction = new QAction(tr("&Дополнительно…"), this);
  ExtrasAction->setObjectName(QStringLiteral("ExtrasAction"));
  // Ctrl+comma is there on every platform, including those where Qt defines no key for
  // preferences. The platform's own keys are added after it, and a binding that is Ctrl+comma
  // itself is not listed twice.
  QList<QKeySequence> preferences{QKeySequence(Qt::CTRL | Qt::Key_Comma)};
  for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Preferences))
    if (!preferences.contains(key)) preferences << key;
  ExtrasAction->setShortcuts(preferences);
  ExtrasAction->setShortcutContext(Qt::WindowShortcut);
  connect(ExtrasAction, &QAction::triggered, this, &TAForm1::ExtrasActionTriggered);
  // Added to the window as well as to the list: the window's copy lets the shortcut work wherever
  // the focus is, and the list's copy is what its context menu shows.
  addAction(ExtrasAction);
  BrowseMemo->setContextMenuPolicy(Qt::ActionsContextMenu);
  BrowseMemo->addAction(ExtrasAction);
  CreateListActions();
  CreateStateLines();
  NameControls();
}

void TAForm1::SetTabOrder() {
  QWidget* chain[] = {BrowseFilesListButton, ClearFilesListButton, DeleteButton, IgnoreErrorsCheck,
                      CPUsCombo, BrowseMemo, ConvApplyButton, OperationCombo,
                      OperationResizeWidthEdit, OperationResizeHeightEdit, StopButton, Memo1,
                      AddEdit, RusToLatCheck, JPGSecurCheck, DelSpaceCombo, FormatCombo, JpgCombo,
                      SmoothCombo, ProfileCombo};
  // setTabOrder links two controls at a time, so the chain is built from neighbouring pairs. All
  // of the controls must exist, and a new one has to be put into the array to get a defined place.
  for (size_t i = 1; i < std::size(chain); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

int TAForm1::LeftHalfMinimumHeight() const {
  // The top strip, the file list's caption and buttons with three rows of the list, the choices.
  const int listRows = 3 * 13 + 2 * BrowseMemo->frameWidth();
  const int fileList = std::max(13, GroupBox1->CaptionHeight()) + 2 + Panel2->height() + listRows + 2;
  // With a 13-pixel caption and a list frame of 1 pixel, three rows take 3 * 13 + 2 = 41, the file
  // list 13 + 2 + 33 + 41 + 2 = 91, and the whole 41 + 91 + 317 + 19 = 468. The panel heights are
  // read from the controls, so this works only after CreateControls.
  return Panel3->height() + fileList + Panel1->height() + kStatusBarHeight;
}

void TAForm1::AlignControls() {
  // Docking as the layout has it: the status bar at the bottom, the left half at the left edge,
  // the splitter beside it and the preview in the rest; inside the left half the top strip, the
  // choices at the bottom and the file list between them.
  const int clientWidth = width();
  const int clientHeight = height();
  // Each difference in this method is held at 0 or more, since a very small window would otherwise
  // give controls negative sizes.
  const int above = std::max(0, clientHeight - kStatusBarHeight);
  // A left half dragged wide gives way when the window narrows, down to its 401 pixels.
  const int leftWidth =
      std::min(panel5Width_, std::max(kPanel5Width, clientWidth - kSplitterWidth - Splitter1->MinSize));
  // At the starting width of 820 the left half has 401 and the splitter 7, which leaves 412 for
  // the preview.
  const int previewWidth = std::max(0, clientWidth - leftWidth - kSplitterWidth);
  // PlaceStateLines puts the lines above the preview and returns the height they use. It is
  // limited to the height there is, and the preview starts below it.
  const int lines = std::min(above, PlaceStateLines(leftWidth + kSplitterWidth, previewWidth));
  StatusBar->setGeometry(0, clientHeight - kStatusBarHeight, clientWidth, kStatusBarHeight);
  Panel5->setGeometry(0, 0, leftWidth, above);
  Splitter1->setGeometry(leftWidth, 0, kSplitterWidth, above);
  ResultScrollBox->setGeometry(leftWidth + kSplitterWidth, lines, previewWidth, above - lines);

  const int top = Panel3->height();
  const int bottom = Panel1->height();
  Panel3->setGeometry(0, 0, leftWidth, top);
  Panel1->setGeometry(0, above - bottom, leftWidth, bottom);
  // The file list is the one part that grows and shrinks with the window's height. At the starting
  // height of 576 there are 557 pixels above the status bar, and 557 - 41 - 317 leaves it 199.
  GroupBox1->setGeometry(0, top, leftWidth, std::max(0, above - top - bottom));
  // Keeps the text box at the bottom edge of the choices with its height unchanged: 317 - 141 puts
  // it at 176. Only its width follows the left half.
  Memo1->setGeometry(0, bottom - Memo1->height(), leftWidth, Memo1->height());

  // A group box's own children sit below its caption, inside its frame.
  const int captionHeight = std::max(13, GroupBox1->CaptionHeight());
  // Two pixels are kept for the frame on each side. With a 13-pixel caption the buttons start at
  // 15, and in a group box 199 high the list gets 199 - 15 - 33 - 2 = 149. A larger caption font
  // moves both down and takes the height from the list.
  const int innerTop = captionHeight + 2;
  const int innerWidth = std::max(0, GroupBox1->width() - 4);
  Panel2->setGeometry(2, innerTop, innerWidth, Panel2->height());
  BrowseMemo->setGeometry(2, innerTop + Panel2->height(), innerWidth,
                          std::max(0, GroupBox1->height() - innerTop - Panel2->height() - 2));
}

void TAForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The window uses no Qt layout, so without this call its parts would stay where they were when
  // its size changes.
  AlignControls();
}

// ---- start-up and closing ----------------------------------------------------------------------

void TAForm1::FormCreate() {
  // The order matters throughout: the list selections come first, then the stored settings are
  // read and shown, and the snapshot for the "Default" profile is taken once the controls show the
  // start-up choices.
  TSettings& settings = Settings();
  // RunningWorkers starts at 0 with the run.
  FormatCombo->SelectIndex(1);
  OperationCombo->SelectIndex(0);
  SmoothCombo->SelectIndex(0);

  ReadIni(SettingsFile(), settings);
  Extras = ReadExtras(SettingsFile());
  ShowExtrasInForce();

  // The quality list shows the quality in force.
  startJpegQuality_ = settings.JpegQuality;
  ShowStartQuality();
  // The two values start equal. SetJpegQuality lets them part later: JpegQuality is the one the
  // cap of the JPEG option applies to, Quality the one taken as chosen.
  QualitySwitches().JpegQuality.store(settings.JpegQuality);
  QualitySwitches().Quality.store(settings.JpegQuality);

  // 1 is minimized, 2 maximized, and any other stored number opens a normal window. FormClose
  // writes 0 or 2 itself and leaves the stored value alone when the window is minimized.
  switch (settings.MainWindowState) {
    case 1: setWindowState(Qt::WindowMinimized); break;
    case 2: setWindowState(Qt::WindowMaximized); break;
    default: setWindowState(Qt::WindowNoState); break;
  }

  IgnoreErrorsCheck->setChecked(settings.IgnoreErrors);
  // The check box is wired by clicked, which setChecked does not emit, so the switch the workers
  // read has to be set by hand here.
  IgnoreErrorsSwitch().store(settings.IgnoreErrors);

  {
    QSignalBlocker blocker(BrowseMemo);
    BrowseMemo->clear();
  }

  ProgressBar = new TProgressBar(StatusBar);
  ProgressBar->setAccessibleName(tr("Ход преобразования"));
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  ProgressBar->setTextVisible(false);
  // The first position; StatusBarDrawPanel moves the bar whenever its panel is drawn somewhere
  // else.
  ProgressBar->setGeometry(StatusBar->PanelRect(5));
  ProgressBar->show();

  // Shows every entry of these two lists at once, without a scroll bar. It has to follow the
  // filling of the lists, as the count is taken now.
  OperationCombo->setMaxVisibleItems(OperationCombo->count());
  JpgCombo->setMaxVisibleItems(JpgCombo->count());

  // The namespace is spelled out because the member of the same name hides the function inside
  // this class. A count given in the options takes the place of the machine's own.
  ProcessorCount = options_.ProcessorCount > 0 ? options_.ProcessorCount : kavlo::ProcessorCount();
  StatusBar->SetPanelText(4, QStringLiteral("Core(s): %1").arg(ProcessorCount));

  {
    QSignalBlocker blocker(CPUsCombo);
    CPUsCombo->clear();
    CPUsCombo->addItem(tr("Авто"));
    // "Авто" is entry 0 and entry n is the number n, so the index is itself the stored setting.
    for (int i = 1; i <= ProcessorCount; ++i) CPUsCombo->addItem(QString::number(i));
  }
  if (settings.CPUs < 0) settings.CPUs = 0;
  // A settings file may come from a machine with more processors. With 4 here the list has 5
  // entries, 0 to 4, and a stored 8 shows "Авто". The worker count below is taken from the entry
  // shown, not from the stored number.
  CPUsCombo->SelectIndex(settings.CPUs < CPUsCombo->count() ? settings.CPUs : 0);
  run_->WorkerCount = WorkerCountFor(CPUsCombo->currentIndex(), ProcessorCount);

  LoadAllProfiles();
  // The choices that picking "Default" brings back. JPGQuality is the list index, so it is
  // negative when the start-up quality is not in the list; ProfileComboChange looks for that case.
  DefaultProfile = GetProfile();

  DelSpaceCombo->SelectIndex(0);
  // Stored directly, so that the workers' values are right from the start whether or not the
  // selections above sent a signal.
  SaveSettings().SpaceRule.store(DelSpaceCombo->currentIndex());
  SaveSettings().Transliterate.store(RusToLatCheck->isChecked());
}

void TAForm1::ShowStartQuality() {
  const int32_t quality = startJpegQuality_;
  // A negative index means the quality is not among the listed ones. It is then shown as typed
  // text, so a value the user once entered by hand is not replaced by a neighbour from the list.
  if (QualityIndexFor(quality) >= 0) {
    JpgCombo->SelectIndex(QualityIndexFor(quality));
  } else {
    JpgCombo->SetText(QString::number(quality));
  }
}

bool TAForm1::FormCloseQuery() {
  if (run_->RunningWorkers <= 0) return true;
  // Only an explicit "Yes" closes the window; any other outcome of the box lets the run go on.
  return Ask(mtWarning, CoreText(kCloseQuestionText), MsgButtons({mbYes, mbNo})) == mbYes;
}

void TAForm1::FormClose() {
  TSettings& settings = Settings();
  // A window closed while minimized keeps the state it had before.
  if (isMaximized()) {
    settings.MainWindowState = 2;
  } else if (!isMinimized()) {
    settings.MainWindowState = 0;
  }
  // A failed write is reported on stderr by SaveIni itself; closing never depends on it.
  // The added choices go beside the settings only when the settings themselves could be written.
  if (SaveIni(SettingsFile(), settings)) {
    // StoreExtras reports a failure by an exception where SaveIni returns false, so it is caught
    // here to let the window close all the same.
    try {
      StoreExtras(SettingsFile(), Extras);
    } catch (const std::exception&) {
    }
  }
}

void TAForm1::closeEvent(QCloseEvent* event) {
  // A refused close has to be ignored explicitly, since Qt hands the event over as accepted.
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  // The settings are written before the process may be ended below, because nothing after ExitNow
  // can be counted on to run.
  FormClose();
  event->accept();
  // Workers still converting are not waited for: the process ends here, before any static
  // object they use is destroyed.
  if (run_->RunningWorkers > 0) options_.ExitNow();
}

bool TAForm1::eventFilter(QObject* watched, QEvent* event) {
  // The filter is installed on the application and sees the events of every object. Only key
  // presses for widgets of this window go further, so keys pressed in a dialog do not reach the
  // run. isWidgetType has to be tested before the cast, as not every receiver is a widget.
  if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this) {
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    const int key = keyEvent->key();
    // The run is told of the key, but the event is not used up: unless one of the cases below
    // returns true, the focused control still gets it.
    FormKeyDown(VirtualKeyCode(key));
    // Shift+F10 does what the Menu key does, for keyboards without one.
    if (key == Qt::Key_F10 && keyEvent->modifiers() == Qt::ShiftModifier) {
      ShowListMenu();
      return true;
    }
    // Enter clicks the focused button, as Space does.
    auto* button = qobject_cast<QPushButton*>(watched);
    if (button != nullptr && button->isEnabled() && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
      // Outside a dialog a push button does not answer Enter by itself. Returning true uses the
      // key up, so the button does not see it a second time. For other controls the cast gives
      // null and Enter keeps its usual meaning.
      button->click();
      return true;
    }
  }
  return false;
}

void TAForm1::FormKeyDown(int key) { run_->KeyDown(key); }

// ---- small handlers -------------------------------------------------------------------------------

void TAForm1::Splitter1Moved() {
  // During the drag the left half may become narrower than its controls need. When the move is
  // over it springs back: a half dragged to 350 is set to 401 and everything is placed again.
  if (Panel5->width() < kPanel5Width) {
    panel5Width_ = kPanel5Width;
    AlignControls();
  }
}

void TAForm1::StatusBarDrawPanel(int, const QRect& rect) {
  // The signal is connected in CreateControls, but the bar is made later, in FormCreate, so a draw
  // in between finds none.
  if (ProgressBar == nullptr) return;
  if (ProgressBar->geometry() != rect) ProgressBar->setGeometry(rect.left(), rect.top(), rect.width(), rect.height());
}

void TAForm1::OperationComboChange() {
  // The width and height only matter for resizing. They are disabled, not cleared, so the numbers
  // are still there when the user comes back to that operation.
  const bool resize = OperationCombo->currentIndex() == opResize;
  OperationResizeWidthEdit->setEnabled(resize);
  OperationResizeHeightEdit->setEnabled(resize);
}

void TAForm1::FormatComboChange() {
  const TFormatEntry* format = FormatEntry(FormatCombo->currentIndex());
  // FormatEntry may give no entry for the index, and then the quality controls are switched off as
  // for a format without quality. SetProfile calls this method itself after changing the format.
  const bool quality = format != nullptr && format->UsesQuality;
  StaticText20->setEnabled(quality);
  JpgCombo->setEnabled(quality);
  StaticText21->setEnabled(quality);
}

void TAForm1::SetComboDropDownWidth(TComboBox* sender) {
  QString longest;
  for (int i = 0; i < sender->count(); ++i) {
    const QString item = sender->itemText(i);
    if (item.size() > longest.size()) longest = item;
  }
  // Only the entry with the most characters is measured, plus 20 pixels for the margins. The
  // minimum goes to the drop-down list alone; the closed box keeps its place in the layout.
  const int width = (longest.isEmpty() ? 0 : QFontMetrics(font()).horizontalAdvance(longest)) + 20;
  sender->view()->setMinimumWidth(width);
}

void TAForm1::Panel3MouseMove() {
  // The other half of Label2MouseMove: a label underlines itself when the mouse moves over it, and
  // the line goes when the mouse next moves over the strip around it. That depends on the strip's
  // mouse tracking, without which moves arrive only while a button is held.
  for (QLabel* label : {Label2, Label8}) {
    QFont f = label->font();
    f.setUnderline(false);
    label->setFont(f);
  }
}

void TAForm1::Label2MouseMove(QLabel* sender) {
  QFont f = sender->font();
  f.setUnderline(true);
  sender->setFont(f);
}

void TAForm1::Label8Click() { RunShell(Label8->text()); }

void TAForm1::Label2Click() { RunShell(QStringLiteral("mailto:") + Q(kMailAddress)); }

void TAForm1::ExtrasActionTriggered() {
  // The dialog works on a copy, so a cancelled edit leaves the choices in force untouched.
  TExtras edited = Extras;
  // The name pattern's example is the first selected file's name, else the list's first.
  TNameExample example;
  const QList<QListWidgetItem*> selected = BrowseMemo->selectedItems();
  // Qt does not promise the selected items in row order, so the loop below looks for the topmost.
  // With an empty list there is no item at all, and the example stays without a source.
  QListWidgetItem* first = !selected.isEmpty() ? selected.first() : BrowseMemo->item(0);
  for (QListWidgetItem* item : selected)
    if (BrowseMemo->row(item) < BrowseMemo->row(first)) first = item;
  if (first != nullptr) {
    example.Source = PathBytes(first->text());
    // Positions count from 1 while rows count from 0: the first file in the list is number 1.
    example.Position = BrowseMemo->row(first) + 1;
  }
  example.FormatIndex = FormatCombo->currentIndex();
  if (dialogs_->EditExtras(this, edited, example)) Extras = edited;
  ShowExtrasInForce();
}

void TAForm1::RefreshResult() {
  // Applying a profile changes several controls in one go. The first change sets the flag and
  // queues a single look; the others return here. ShowResultAction can still be null because the
  // signals are connected before the list's actions are made.
  if (resultRefreshPending_ || ShowResultAction == nullptr || !ShowResultAction->isChecked()) return;
  resultRefreshPending_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the preview is requested, so a change made from then on queues a new look.
    // The check mark is tested again because it may have been taken off while the call was
    // waiting.
    resultRefreshPending_ = false;
    if (ShowResultAction->isChecked()) ShowPreview();
  });
}

void TAForm1::RunShell(const QString& text) {
  try {
    dialogs_->OpenUrl(text);
  } catch (...) {
    // Opening an address is a convenience; a failure leaves the window as it was.
  }
}

// ---- the file list and the preview ------------------------------------------------------------------

void TAForm1::BrowseFilesListButtonClick() {
  // The 5 counts filters from 1 and means "All types", which OpenPictureFilters puts after the
  // four fixed ones. An empty answer means the dialog was cancelled.
  const QStringList files = dialogs_->GetOpenFileNames(this, PathText(Settings().LastDir),
                                                       OpenPictureFilters(), 5);
  if (files.isEmpty()) return;
  AppendFiles(files);
}

void TAForm1::AppendFiles(const QStringList& paths) {
  std::vector<std::string> given;
  // The core works with paths as bytes, so the texts are converted for ExpandPicturePaths and its
  // entries are converted back for display.
  for (const QString& path : paths) given.push_back(PathBytes(path));
  QStringList entries;
  for (const std::string& entry : ExpandPicturePaths(given)) entries << PathText(entry);
  {
    QSignalBlocker blocker(BrowseMemo);
    BrowseMemo->addItems(entries);
  }
  // The folder remembered is that of the first file in the whole list, not of the ones just added:
  // with /a/1.jpg already listed, adding /b/2.jpg keeps /a.
  if (BrowseMemo->count() > 0) Settings().LastDir = ExtractFilePath(FileAt(0));
}

void TAForm1::ClearFilesListButtonClick() {
  QSignalBlocker blocker(BrowseMemo);
  BrowseMemo->clear();
}

void TAForm1::DeleteButtonClick() {
  const QList<QListWidgetItem*> selected = BrowseMemo->selectedItems();
  if (selected.isEmpty()) return;
  QSignalBlocker blocker(BrowseMemo);
  // takeItem removes the row but hands the item to the caller, hence the delete. One file goes at
  // a time, the first of the selection.
  delete BrowseMemo->takeItem(BrowseMemo->row(selected.first()));
  BrowseMemo->clearSelection();
  // Leaves no row chosen, so pressing the button again removes nothing until the user picks
  // another file.
  BrowseMemo->setCurrentRow(-1);
}

void TAForm1::BrowseMemoClick() { ShowPreview(); }

namespace {

// The choices of the moment, for a conversion into memory on a pool thread.
class TSnapshotHost : public IConverterHost {
 public:
  // Holds its own copy of the choices, because the conversion runs on a pool thread, where the
  // window's controls must not be read.
  explicit TSnapshotHost(TConversionChoices choices) : choices_(std::move(choices)) {}
  TConversionChoices ReadChoices() override { return choices_; }
  void Beep() override {}
  TMsgDlgBtn WorkerPrompt(const std::string&, TMsgDlgType, const std::string&, TMsgDlgButtons, int,
                          const std::string&) override {
    // Any question is answered at once with Cancel. There is no user to ask from a preview, and
    // waiting for one would hold up the pool thread.
    return mbCancel;
  }
  void StopRun() override {}

 private:
  TConversionChoices choices_;
};

// path converted with choices into memory, decoded back, with its caption line.
TPreviewDecoder::TResult ResultPreview(const QString& path, const TConversionChoices& choices) {
  TPreviewDecoder::TResult result;
  try {
    // Declared before the worker that refers to it, so it is destroyed after it.
    TSnapshotHost host(choices);
    TZuPicConverterThread worker(true, host);
    // The worker lives on this function's stack and ends with it; it must not delete itself.
    // ConvertInMemory is called directly and does its work on the current thread.
    worker.FreeOnTerminate = false;
    worker.FileName = PathBytes(path);
    worker.ConvertInMemory();
    const TFormatEntry* format = FormatEntry(choices.FormatIndex);
    // A conversion that did not end as saved has no picture to show. The caption carries the
    // worker's own reason, or the general load failure text when it gave none. No message is set,
    // so browsing through bad files opens no boxes.
    if (worker.Result() != crSaved || format == nullptr) {
      const std::string reason = worker.FailureReason.empty() ? std::string(kLoadFailedText) : worker.FailureReason;
      result.Caption = QCoreApplication::translate("kavlo::TAForm1", "Результат не получен: %1").arg(CoreText(reason));
      return result;
    }
    const std::string& bytes = worker.MemoryBytes;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    // The reader is picked by what the bytes are, with the chosen format as the fallback when
    // their content is not recognised.
    const TPictureFormat* reader = PictureFormatOfContent(data, bytes.size());
    if (reader == nullptr) reader = format->Record;
    TBitmap picture;
    TLoadRequest request;
    reader->Load(data, bytes.size(), picture, request);
    result.Image = BitmapToImage(picture);
    const auto sourceSize = static_cast<double>(QFileInfo(path).size());
    // 50,000 bytes made from a file of 200,000 give 25 %. A source whose size reads as 0 gives 0
    // instead of a division by zero.
    const int percent = sourceSize > 0 ? static_cast<int>(std::lround(100.0 * static_cast<double>(bytes.size()) / sourceSize)) : 0;
    result.Caption = QCoreApplication::translate("kavlo::TAForm1", "Результат: %1 байт (%2 % исходного), %3×%4")
                         .arg(bytes.size())
                         .arg(percent)
                         .arg(worker.OutputWidth)
                         .arg(worker.OutputHeight);
    // A negative value means the worker has no quality to report, and the caption then leaves it
    // out.
    if (worker.ChosenQuality >= 0)
      result.Caption += QCoreApplication::translate("kavlo::TAForm1", ", качество %1").arg(worker.ChosenQuality);
    if (worker.OverSize)
      result.Caption += QCoreApplication::translate("kavlo::TAForm1", ", больше заданного размера");
  } catch (const std::exception& e) {
    // The failure may come after the image was already filled in, so it is emptied to match the
    // caption.
    result.Image = QImage();
    result.Caption = QCoreApplication::translate("kavlo::TAForm1", "Результат не получен: %1").arg(CoreText(e.what()));
  }
  return result;
}

}  // namespace

void TAForm1::ShowPreview() {
  const bool result = ShowResultAction != nullptr && ShowResultAction->isChecked();
  if (!result && !resultText_.isEmpty()) {
    // The old caption goes at once, without waiting for the decoder, so the figures of a result do
    // not stand above a plain preview.
    resultText_.clear();
    AlignControls();
  }
  const QList<QListWidgetItem*> selected = BrowseMemo->selectedItems();
  // With nothing selected the picture on show stays as it is.
  if (selected.isEmpty()) return;
  if (result) {
    // Every choice as it stands now; the conversion runs on the decoder's pool thread.
    const TConversionChoices choices = ReadChoices();
    // The choices are captured by value: the conversion runs later on another thread, when the
    // controls may already say something else.
    previewDecoder_->Request(selected.first()->text(),
                             [choices](const QString& path) { return ResultPreview(path, choices); });
    return;
  }
  // Upright as the conversion will write it; colours and metadata do not matter here. The
  // bitmap reader's message comes back with the result and is shown here, on the window's thread.
  const bool upright = Extras.AutoOrient;
  previewDecoder_->Request(selected.first()->text(), [upright](const QString& path) {
    TPreviewDecoder::TResult result;
    TBitmap picture;  // freed on every path
    try {
      TExtras shown;
      // Every other extra keeps its default, so the plain preview shows the source and not the
      // effect of the other choices.
      shown.AutoOrient = upright;
      TPhotoState photo;
      std::string rejection;
      // The place for the rejection text is handed in so that it comes back with the result; the
      // box itself is opened by the Ready handler on the window's thread.
      LoadPhoto(PathBytes(path), picture, shown, photo, &rejection);
      result.Message = QString::fromStdString(rejection);
      result.Image = BitmapToImage(picture);
    } catch (const std::exception&) {
      // An unreadable file clears the preview, so the picture of the file before it does not stay
      // on show under the new selection.
      result.Image = QImage();
    }
    return result;
  });
}

// ---- the run ----------------------------------------------------------------------------------------

void TAForm1::IgnoreErrorsCheckClick() {
  const bool checked = IgnoreErrorsCheck->isChecked();
  // Kept twice on purpose: the setting is what is saved on closing, the switch is what running
  // workers read. A click therefore also affects a run already under way.
  Settings().IgnoreErrors = checked;
  IgnoreErrorsSwitch().store(checked);
}

void TAForm1::CPUsComboChange() {
  // The index is the setting itself, 0 for "Авто" and otherwise the number of workers asked for.
  // SetRunControls disables this box during a run, so the count is not changed by it halfway.
  Settings().CPUs = CPUsCombo->currentIndex();
  run_->WorkerCount = WorkerCountFor(Settings().CPUs, ProcessorCount);
}

void TAForm1::ConvApplyButtonClick2() {
  if (!ExtrasUsable()) return;
  run_->Start();
}

bool TAForm1::ExtrasUsable() {
  // The settings file and a profile can hold what the dialog would refuse: the same refusal.
  const QString problem = ExtrasPlaceProblem(Extras);
  if (problem.isEmpty()) return true;
  Ask(mtWarning, problem, MsgButtons({mbOK}));
  return false;
}

void TAForm1::StopButtonClick() {
  // The button serves two purposes. While folders are watched it ends the watching; otherwise it
  // goes to the run.
  if (Watching()) {
    StopWatching();
    return;
  }
  run_->StopButtonClick();
}

int TAForm1::FileCount() { return BrowseMemo->count(); }

std::string TAForm1::FileAt(int index) {
  // An index outside the list gives no item, and the caller gets an empty path.
  QListWidgetItem* entry = BrowseMemo->item(index);
  return entry != nullptr ? PathBytes(entry->text()) : std::string();
}

TConversionChoices TAForm1::ReadChoices() {
  // Reads the controls, so it belongs on the window's thread; what it returns is a copy that can
  // be handed on. The prefix becomes part of a file name and is encoded like one, while the sizes
  // stay as the texts typed. The quality is not here: it travels through QualitySwitches.
  TConversionChoices choices;
  choices.OperationIndex = OperationCombo->currentIndex();
  choices.SmoothIndex = SmoothCombo->currentIndex();
  choices.FormatIndex = FormatCombo->currentIndex();
  choices.Prefix = PathBytes(AddEdit->text());
  choices.WidthText = OperationResizeWidthEdit->text().toStdString();
  choices.HeightText = OperationResizeHeightEdit->text().toStdString();
  choices.Extras = Extras;
  return choices;
}

void TAForm1::SetRunControls(bool running) {
  // Focus moves before the focused button is disabled: left to itself, Qt would hand it to the
  // next control in the tab order (the operation list, its text selected), where one stray key
  // would change the operation for every file still to start.
  QWidget* focused = focusWidget();
  if (running) {
    // Looks like a repeat of the line after the loop but is needed first, because a disabled
    // control does not accept the focus. The same holds for "Старт" in the other branch.
    StopButton->setEnabled(true);
    StopButton->setFocus(Qt::OtherFocusReason);
  } else {
    ConvApplyButton->setEnabled(true);
    // Back to "Старт" unless the user has moved on to another control meanwhile.
    if (focused == nullptr || focused == StopButton || focused == ConvApplyButton)
      ConvApplyButton->setFocus(Qt::OtherFocusReason);
  }
  // The element type is written out because the controls are of different classes, and a plain
  // braced list of them has no common type to deduce.
  for (QWidget* control : std::initializer_list<QWidget*>{ClearFilesListButton, BrowseFilesListButton,
                                                          DeleteButton, ConvApplyButton, CPUsCombo}) {
    control->setEnabled(!running);
  }
  StopButton->setEnabled(running);
  // Dropping files is shut off with the buttons, so the list can't grow by that way while the run
  // is working through it.
  BrowseMemo->SetAcceptFileDrops(!running);
  AddFolderAction->setEnabled(!running);
  WatchAction->setEnabled(!running);
  ShowNamesAction->setEnabled(!running);  // its names are held for a moment, as a worker holds them
  // After the run has counted the chain that ended.
  QMetaObject::invokeMethod(this, &TAForm1::ShowRunState, Qt::QueuedConnection);
}

void TAForm1::SetProgress(int position) { ProgressBar->setValue(position); }

void TAForm1::SetPanelText(int panel, const std::string& text) { StatusBar->SetPanelText(panel, Q(text)); }

void TAForm1::WriteFileNameToStatus(const std::string& path) {
  const QString text = PathText(path);
  const QFontMetrics metrics(font());
  const int panelWidth = StatusBar->PanelWidth(0);
  if (panelWidth >= metrics.horizontalAdvance(text)) {
    StatusBar->SetPanelText(0, text);
    return;
  }
  // A path without a slash gives -1, which makes the folder empty and the name the whole text.
  const int slash = text.lastIndexOf(QLatin1Char('/'));
  QString folder = text.left(slash + 1);
  const QString name = text.mid(slash + 1);
  const QString tail = QStringLiteral("...") + name;
  // What is left for the folder after "...", the name and 10 pixels of margin: in a panel of 300
  // with a tail of 120 that is 170. The folder is cut from its end, so its beginning and the full
  // name stay readable. With no room at all it shrinks to nothing and the tail stands alone.
  const int room = panelWidth - metrics.horizontalAdvance(tail) - 10;
  while (!folder.isEmpty() && metrics.horizontalAdvance(folder) > room) {
    // One character at a time; a character outside the basic plane is two code units.
    const int cut = folder.size() >= 2 && folder.back().isLowSurrogate() ? 2 : 1;
    folder.chop(cut);
  }
  StatusBar->SetPanelText(0, folder + tail);
}

void TAForm1::Beep() { dialogs_->Beep(); }

TMsgDlgBtn TAForm1::MessageBox(TMsgDlgType kind, const std::string& text, TMsgDlgButtons buttons) {
  return dialogs_->MessageBox(this, kind, MsgDlgTitle(kind), CoreText(text), buttons);
}

TMsgDlgBtn TAForm1::Ask(TMsgDlgType kind, const QString& text, TMsgDlgButtons buttons) {
  // The window's own questions start with a sound and bring a text already translated. MessageBox,
  // which takes the core's texts, passes them through CoreText and leaves the sound to its caller.
  Beep();
  return dialogs_->MessageBox(this, kind, MsgDlgTitle(kind), text, buttons);
}

// ---- JPEG quality ----------------------------------------------------------------------------------

void TAForm1::SetJpegQuality(int32_t quality) {
  // WebP and AVIF take the value as chosen; the safe-saving cap is for JPEG alone.
  QualitySwitches().Quality.store(quality);
  // Has to follow the store above, since it overwrites the chosen value with the capped one. From
  // here on the saved setting and the JPEG switch hold the capped value, while Quality keeps what
  // the user chose.
  quality = CappedQuality(quality, JPGSecurCheck->isChecked());
  Settings().JpegQuality = quality;
  QualitySwitches().JpegQuality.store(quality);
}

void TAForm1::JpgComboClick() {
  const int index = JpgCombo->currentIndex();
  // Puts the picked entry into the edit field, which is where JpgComboChange reads the quality
  // from.
  if (index >= 0) JpgCombo->SetText(JpgCombo->itemText(index));
}

void TAForm1::JpgComboChange() {
  int32_t quality = 0;
  // A text that is not a number changes nothing: the last valid quality stays in force and the
  // text stays in the box to be corrected.
  if (!TryStrToInt(JpgCombo->Text().toStdString(), quality)) {
    Ask(mtError, tr(kDigitsOnlyText), MsgButtons({mbOK}));
    return;
  }
  SetJpegQuality(quality);
}

// ---- profiles ----------------------------------------------------------------------------------------

void TAForm1::LoadAllProfiles() {
  // Held through the whole rebuild, so that neither filling the list nor selecting its first entry
  // applies a profile.
  QSignalBlocker blocker(ProfileCombo);
  ProfileCombo->clear();
  // Must stay entry 0, as ProfileComboChange treats that index as the start-up choices. It has no
  // path attached, unlike the entries that follow.
  ProfileCombo->addItem(QStringLiteral("Default"));
  // Each entry keeps the path it is read from: an installed program lists two folders.
  for (const std::string& folder : places_.ProfileFolders)
    for (const std::string& name : ListProfileFiles(folder))
      ProfileCombo->addItem(PathText(name), PathText(folder + name));
  ProfileCombo->SelectIndex(0);
}

TProfile TAForm1::GetProfile() const {
  // The four list choices are stored as positions, so reordering one of those lists would change
  // what the saved profiles mean. A quality typed by hand has no position and is stored as a
  // negative one.
  TProfile profile;
  profile.Format = FormatCombo->currentIndex();
  profile.JPGQuality = JpgCombo->currentIndex();
  profile.Operation = OperationCombo->currentIndex();
  profile.Smooth = SmoothCombo->currentIndex();
  profile.Width = OperationResizeWidthEdit->text().toStdString();
  profile.Height = OperationResizeHeightEdit->text().toStdString();
  return profile;
}

void TAForm1::SetProfile(const TProfile& profile) {
  FormatCombo->SelectIndex(profile.Format);
  // A profile without a listed quality leaves no selection here, and then the quality in force is
  // not touched.
  JpgCombo->SelectIndex(profile.JPGQuality);
  // The quality in force is the one the list shows.
  if (JpgCombo->currentIndex() >= 0) SetJpegQuality(QualityForIndex(JpgCombo->currentIndex()));
  // Called directly, so that the quality controls fit the new format whether or not the selection
  // above sent a signal.
  FormatComboChange();
  OperationCombo->SelectIndex(profile.Operation);
  SmoothCombo->SelectIndex(profile.Smooth);
  OperationResizeWidthEdit->setText(Q(profile.Width));
  OperationResizeHeightEdit->setText(Q(profile.Height));
}

void TAForm1::ProfileComboChange() {
  const int index = ProfileCombo->currentIndex();
  if (index == 0) {
    SetProfile(DefaultProfile);
    Extras = DefaultExtras;
    // A start-up quality that is not in the list comes back as it was shown then.
    if (DefaultProfile.JPGQuality < 0) {
      // SetProfile had no index to work with in this case, so the start-up number is shown and put
      // in force separately, through the same capping as any other choice.
      ShowStartQuality();
      SetJpegQuality(startJpegQuality_);
    }
  } else if (index > 0) {
    TProfile profile;
    const std::string fileName = PathBytes(ProfileCombo->itemData(index).toString());
    LoadProfile(fileName, profile, DefaultProfile);
    SetProfile(profile);
    // The extras are read from the profile's own file, where SaveProfileButtonClick stores them
    // beside the rest.
    Extras = ReadExtras(fileName);
  }
  ShowExtrasInForce();
}

void TAForm1::SaveProfileButtonClick() {
  const QString fileName = dialogs_->GetSaveFileName(this, PathText(places_.ProfileSaveFolder), ProfileFilter(),
                                                     QStringLiteral("pfl"));
  if (fileName.isEmpty()) return;
  const TProfile profile = GetProfile();
  try {
    // Both parts go into the one file. If either fails the user sees the reason and the profile is
    // not offered in the list.
    SaveProfile(PathBytes(fileName), profile);
    StoreExtras(PathBytes(fileName), Extras);
  } catch (const std::exception& e) {
    Ask(mtError, Q(std::string(e.what())), MsgButtons({mbOK}));
    return;
  }
  // A profile saved among the listed ones is offered at once, selected: its choices are the ones
  // in force, so nothing is applied.
  const QFileInfo saved(fileName);
  bool listed = false;
  for (const std::string& folder : places_.ProfileFolders)
    listed = listed || saved.absoluteDir() == QDir(PathText(folder));
  if (!listed) return;
  LoadAllProfiles();
  // Each entry carries its path as folder plus name, which may be spelled differently from the
  // absolute path, for example with a relative folder. The bare file name is then tried, with its
  // case respected. An index of 0 or less means "Default" or nothing found, and the selection is
  // left at "Default".
  int index = ProfileCombo->findData(saved.absoluteFilePath());
  if (index < 0) index = ProfileCombo->findText(saved.fileName(), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index > 0) ProfileCombo->SelectIndex(index);
}

}  // namespace kavlo
