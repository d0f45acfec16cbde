// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/controls.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QUrl>
#include <algorithm>
#include <qdrawutil.h>

namespace kavlo {

// ---- TPanel ---------------------------------------------------------------------------------

TPanel::TPanel(QWidget* parent) : QWidget(parent) {}

TPanel::TPanel(const QString& caption, QWidget* parent) : QWidget(parent), caption_(caption) {}

void TPanel::paintEvent(QPaintEvent*) {
  if (caption_.isEmpty()) return;
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(rect(), Qt::AlignCenter, caption_);
}

void TPanel::mouseMoveEvent(QMouseEvent* event) {
  // Moves over a child that does not track the mouse arrive here too; only the free area counts.
  if (childAt(event->position().toPoint()) == nullptr) emit MouseMoved();
  event->accept();
}

// ---- TGroupBox ------------------------------------------------------------------------------

TGroupBox::TGroupBox(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {}

int TGroupBox::CaptionHeight() const { return fontMetrics().height(); }

void TGroupBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int top = CaptionHeight() / 2;
  const QRect frame(0, top, width(), height() - top);
  // An etched line: dark, with a light line one pixel inside it.
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(frame.adjusted(0, 0, -2, -2));
  painter.setPen(palette().color(QPalette::Light));
  painter.drawRect(frame.adjusted(1, 1, -1, -1));
  if (title_.isEmpty()) return;
  const QRect caption(8, 0, fontMetrics().horizontalAdvance(title_), CaptionHeight());
  painter.fillRect(caption, palette().brush(QPalette::Window));
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  painter.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title_);
}

// ---- TComboBox ------------------------------------------------------------------------------

namespace {

class TAccessibleCombo : public QAccessibleWidget {
 public:
  explicit TAccessibleCombo(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}
  QString text(QAccessible::Text kind) const override {
    auto* combo = static_cast<QComboBox*>(widget());
    if (kind == QAccessible::Name && !combo->accessibleName().isEmpty()) return combo->accessibleName();
    if (kind == QAccessible::Value || kind == QAccessible::Name) return combo->currentText();
    return QAccessibleWidget::text(kind);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = static_cast<QComboBox*>(widget())->isEditable();
    return state;
  }
  QStringList actionNames() const override {
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& name) override {
    if (name == showMenuAction() || name == pressAction()) static_cast<QComboBox*>(widget())->showPopup();
    else QAccessibleWidget::doAction(name);
  }
};

QAccessibleInterface* AccessibleCombo(const QString& className, QObject* object) {
  if (className != QLatin1String("kavlo::TComboBox") && className != QLatin1String("kavlo::TChoiceBox")) return nullptr;
  auto* combo = qobject_cast<QComboBox*>(object);
  return combo != nullptr ? new TAccessibleCombo(combo) : nullptr;
}

}  // namespace

void InstallAccessibleNames() {
  static const bool installed = [] {
    QAccessible::installFactory(AccessibleCombo);
    return true;
  }();
  (void)installed;
}

TChoiceBox::TChoiceBox(QWidget* parent) : QComboBox(parent) { InstallAccessibleNames(); }

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent) {
  InstallAccessibleNames();
  setEditable(true);
  // Typed text never becomes an entry, and nothing completes it: every keystroke is what the
  // user typed.
  setInsertPolicy(QComboBox::NoInsert);
  setCompleter(nullptr);
  setMaxVisibleItems(8);
  connect(lineEdit(), &QLineEdit::textEdited, this, &TComboBox::TextEdited);
  connect(this, qOverload<int>(&QComboBox::activated), this, [this](int) {
    ShowBeginning();
    emit Picked();
    emit Changed();
  });
}

void TComboBox::SelectIndex(int index) {
  QSignalBlocker blocker(this);
  if (index < -1 || index >= count()) index = -1;
  setCurrentIndex(index);
  if (index < 0) setEditText(QString());
  ShowBeginning();
}

void TComboBox::ShowBeginning() {
  // The edit scrolls to keep its cursor in view; a cursor left at the end of a long entry would
  // show only its tail. A selection of the whole text stays, read from its start.
  QLineEdit* edit = lineEdit();
  const int length = static_cast<int>(edit->text().size());
  if (edit->hasSelectedText() && edit->selectedText().size() == length) {
    edit->setSelection(length, -length);
  } else {
    edit->setCursorPosition(0);
  }
}

void TComboBox::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  ShowBeginning();
}

void TComboBox::SetText(const QString& text) {
  QSignalBlocker blocker(this);
  SyncIndexToText(text);
}

void TComboBox::TextEdited(const QString& text) {
  {
    QSignalBlocker blocker(this);
    SyncIndexToText(text);
  }
  emit Changed();
}

void TComboBox::SyncIndexToText(const QString& text) {
  QLineEdit* edit = lineEdit();
  const int cursor = edit->cursorPosition();
  const int index = findText(text, Qt::MatchFixedString);
  if (index != currentIndex()) setCurrentIndex(index);
  // Changing the selection rewrites the edit; the user's own text and cursor stay.
  if (edit->text() != text) {
    edit->setText(text);
    edit->setCursorPosition(cursor);
  }
}

void TComboBox::showPopup() {
  emit DroppingDown();
  QComboBox::showPopup();
}

// ---- TListBox -------------------------------------------------------------------------------

namespace {

// The style centres a row's text by the font's ascent and descent, yet a hinted font draws the
// dots of "Ё" or the breve of "Й" above its ascent, and a row exactly a line high cuts them off.
// Here the style draws the row without its text, and the text is placed by the ink of the
// font's highest marks and lowest tails, so that both stay inside the row when they fit.
class TRowDelegate : public QStyledItemDelegate {
 public:
  TRowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), height_);
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QString text = item.text;
    item.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

    const QFontMetrics metrics(item.font);
    const int inkTop = metrics.tightBoundingRect(QStringLiteral("ЁЙÅÉ")).top();
    const int inkBottom = metrics.tightBoundingRect(QStringLiteral("gjpqyуДЩ_")).bottom();
    const int spare = option.rect.height() - (inkBottom - inkTop + 1);
    const int baseline = option.rect.top() - inkTop + std::max(0, spare / 2);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const QPalette::ColorGroup group = (option.state & QStyle::State_Enabled) == 0 ? QPalette::Disabled
                                       : (option.state & QStyle::State_Active) != 0 ? QPalette::Active
                                                                                   : QPalette::Inactive;
    painter->save();
    painter->setClipRect(option.rect);
    painter->setFont(item.font);
    painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(QPoint(option.rect.left() + margin, baseline), text);
    painter->restore();
  }

 private:
  int height_;
};

}  // namespace

void TListBox::SetItemHeight(int height) { setItemDelegate(new TRowDelegate(height, this)); }

TListBox::TListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTextElideMode(Qt::ElideNone);
  setUniformItemSizes(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
  connect(this, &QListWidget::itemSelectionChanged, this, &TListBox::Clicked);
}

void TListBox::mousePressEvent(QMouseEvent* event) {
  const int before = currentRow();
  const bool selectedBefore = before >= 0 && item(before)->isSelected();
  QListWidget::mousePressEvent(event);
  // A click on the entry that is already selected changes no row but still counts as a click.
  if (event->button() == Qt::LeftButton && currentRow() == before && selectedBefore &&
      itemAt(event->position().toPoint()) == item(before)) {
    emit Clicked();
  }
}

QStringList TListBox::LocalFiles(const QList<QUrl>& urls) {
  QStringList files;
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (info.isFile() || info.isDir()) files << path;  // a folder stands for the pictures inside it
  }
  return files;
}

bool TListBox::CanTake(const QMimeData* data) const {
  return acceptFileDrops_ && data != nullptr && data->hasUrls() && !LocalFiles(data->urls()).isEmpty();
}

void TListBox::dragEnterEvent(QDragEnterEvent* event) {
  if (CanTake(event->mimeData())) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void TListBox::dragMoveEvent(QDragMoveEvent* event) {
  if (CanTake(event->mimeData())) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void TListBox::dropEvent(QDropEvent* event) {
  if (!CanTake(event->mimeData())) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  emit FilesDropped(LocalFiles(event->mimeData()->urls()));
}

// ---- TLinkLabel -----------------------------------------------------------------------------

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setMouseTracking(true);
  setCursor(Qt::PointingHandCursor);
}

void TLinkLabel::mouseMoveEvent(QMouseEvent* event) {
  emit MouseMoved();
  event->accept();
}

void TLinkLabel::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  event->accept();
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressed_ && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
  pressed_ = false;
  event->accept();
  if (click) emit Clicked();
}

// ---- TSplitter ------------------------------------------------------------------------------

TSplitter::TSplitter(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::SizeHorCursor);
}

int TSplitter::DraggedLeft(int globalX) const {
  QWidget* owner = parentWidget();
  const int x = owner->mapFromGlobal(QPoint(globalX, 0)).x() - pressOffset_;
  // The left control keeps MinSize; the splitter and MinSize of the rest stay inside the owner.
  const int most = owner->width() - width() - MinSize;
  return std::max(MinSize, std::min(x, std::max(MinSize, most)));
}

void TSplitter::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  pressOffset_ = event->position().toPoint().x();
  if (line_ == nullptr) {
    line_ = new QWidget(parentWidget());
    line_->setAttribute(Qt::WA_TransparentForMouseEvents);
    line_->setAutoFillBackground(true);
    QPalette pal = line_->palette();
    pal.setColor(QPalette::Window, palette().color(QPalette::Dark));
    line_->setPalette(pal);
  }
  line_->setGeometry(x(), y(), width(), height());
  line_->raise();
  line_->show();
}

void TSplitter::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || line_ == nullptr) return;
  line_->move(DraggedLeft(event->globalPosition().toPoint().x()), y());
}

void TSplitter::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) return;
  dragging_ = false;
  if (line_ != nullptr) line_->hide();
  const int width = DraggedLeft(event->globalPosition().toPoint().x());
  emit ResizeTo(width);
  emit Moved();
}

// ---- TStatusBar -----------------------------------------------------------------------------

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent) {}

void TStatusBar::SetPanels(const std::vector<int>& widths, int ownerDrawnPanel) {
  widths_ = widths;
  texts_.assign(widths.size(), QString());
  ownerDrawn_ = ownerDrawnPanel;
  update();
}

void TStatusBar::SetPanelText(int index, const QString& text) {
  if (index < 0 || index >= PanelCount()) return;
  if (texts_[index] == text) return;
  texts_[index] = text;
  update(PanelRect(index).adjusted(-1, -1, 1, 1));
  // A screen reader reads the panels with text, in order, as the bar's description.
  QStringList shown;
  for (const QString& panel : texts_)
    if (!panel.isEmpty()) shown << panel;
  setAccessibleDescription(shown.join(QStringLiteral("; ")));
}

QRect TStatusBar::PanelRect(int index) const {
  int left = 0;
  for (int i = 0; i < index; ++i) left += widths_[i];
  // Each panel is framed inside its width, two pixels apart from the next one.
  return QRect(left + 1, 3, std::max(0, widths_[index] - 4), std::max(0, height() - 5));
}

void TStatusBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  for (int i = 0; i < PanelCount(); ++i) {
    const QRect inner = PanelRect(i);
    qDrawShadeRect(&painter, inner.adjusted(-1, -1, 1, 1), palette(), true, 1);
    if (i == ownerDrawn_) {
      emit DrawPanel(i, inner);
      continue;
    }
    if (texts_[i].isEmpty()) continue;
    painter.save();
    painter.setClipRect(inner);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(inner.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     texts_[i]);
    painter.restore();
  }
}

// ---- TProgressBar ---------------------------------------------------------------------------

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {
  // QProgressBar repaints only for steps of a style's chunk width: on a narrow bar without text
  // the first percents would never reach the screen.
  connect(this, &QProgressBar::valueChanged, this, qOverload<>(&QWidget::update));
}

int TProgressBar::FillWidth(int innerWidth) const {
  const qint64 range = qint64(maximum()) - minimum();
  const qint64 done = qint64(value()) - minimum();
  if (range <= 0 || done <= 0 || innerWidth <= 0) return 0;
  if (done >= range) return innerWidth;
  const qint64 width = (innerWidth * done + range / 2) / range;
  return static_cast<int>(std::clamp<qint64>(width, 1, innerWidth));
}

void TProgressBar::paintEvent(QPaintEvent*) {
  // Styles draw small values as nothing at all (a rounded bar needs room for its ends); a plain
  // fill shows every step.
  QPainter painter(this);
  qDrawShadePanel(&painter, rect(), palette(), true, 1);
  const QRect inner = rect().adjusted(1, 1, -1, -1);
  const int fill = FillWidth(inner.width());
  if (fill > 0) painter.fillRect(QRect(inner.left(), inner.top(), fill, inner.height()), palette().brush(QPalette::Highlight));
}

// ---- TImage ----

QImage BitmapToImage(const TBitmap& bitmap) {
  if (bitmap.Empty()) return QImage();
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
  if (image.isNull()) return QImage();
  for (int y = 0; y < bitmap.Height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
    bitmap.DecodeRow(y, 0, bitmap.Width(), row);
    // Format_RGB32 expects an opaque top byte.
    for (int x = 0; x < bitmap.Width(); ++x) row[x] |= 0xff000000u;
  }
  return image;
}

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::SetPicture(const QImage& picture) {
  picture_ = picture;
  update();
}

void TImage::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(rect(), picture_);
}

void FitToScreen(QWidget* window, QSize wanted) {
  QWidget* over = window->parentWidget() != nullptr ? window->parentWidget()->window() : nullptr;
  QScreen* screen = over != nullptr ? over->screen() : window->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  // A title bar and borders around the client area, as window managers draw them.
  const QSize room = screen->availableGeometry().size() - QSize(16, 40);
  if (!wanted.isValid()) wanted = window->sizeHint();
  window->resize(wanted.expandedTo(window->minimumSizeHint()).boundedTo(room));
}

}  // namespace kavlo
