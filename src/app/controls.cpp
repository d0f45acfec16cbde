#include "app/controls.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QUrl>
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

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  // Typed text never becomes an entry, and nothing completes it: every keystroke is what the
  // user typed.
  setInsertPolicy(QComboBox::NoInsert);
  setCompleter(nullptr);
  setMaxVisibleItems(8);
  connect(lineEdit(), &QLineEdit::textEdited, this, &TComboBox::TextEdited);
  connect(this, qOverload<int>(&QComboBox::activated), this, [this](int) {
    emit Picked();
    emit Changed();
  });
}

void TComboBox::SelectIndex(int index) {
  QSignalBlocker blocker(this);
  if (index < -1 || index >= count()) index = -1;
  setCurrentIndex(index);
  if (index < 0) setEditText(QString());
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

}  // namespace kavlo
