// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small widgets that give Qt controls the behaviour the window is built on: panels with a
// caption, editable combo boxes that report only the user's changes, a list box whose "click"
// follows every selection change, link labels, a splitter that applies on release, a status bar
// with fixed-width panels and a stretching image.
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

#include "platform/bitmap.h"

namespace kavlo {

// A panel without bevel; its caption (if any) is drawn centred under its children.
class TPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TPanel(QWidget* parent = nullptr);
  TPanel(const QString& caption, QWidget* parent);
  QString Caption() const { return caption_; }
 signals:
  // Mouse moves over the panel's own free area (not over a child).
  void MouseMoved();
 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
 private:
  QString caption_;
};

// A group box whose caption sits on its etched frame line, its children placed freely.
class TGroupBox : public QWidget {
  Q_OBJECT
 public:
  TGroupBox(const QString& title, QWidget* parent);
  QString Title() const { return title_; }
  // Height of the caption line: the frame's top edge runs through its middle.
  int CaptionHeight() const;
 protected:
  void paintEvent(QPaintEvent* event) override;
 private:
  QString title_;
};

// Editable combo box (an edit field with a drop-down list).
// - Changed(): the user picked an entry or edited the text; never when the program sets it.
// - Picked(): the user picked an entry (emitted before Changed()).
// - DroppingDown(): just before the list opens.
// Typed text that matches an entry (ignoring case) selects it; any other text leaves the combo
// without a selected entry (index -1) while keeping the text.
// A picked or program-set entry, and any text once focus leaves, is shown from its beginning.
class TComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TComboBox(QWidget* parent = nullptr);
  // Selects entry index (-1: none) without running any handler; the edit shows the entry's text.
  void SelectIndex(int index);
  // Sets the edit text without running any handler (the selection follows as for typing).
  void SetText(const QString& text);
  QString Text() const { return currentText(); }
  void showPopup() override;
 signals:
  void Changed();
  void Picked();
  void DroppingDown();
 protected:
  void focusOutEvent(QFocusEvent* event) override;
 private:
  void ShowBeginning();
  void TextEdited(const QString& text);
  void SyncIndexToText(const QString& text);
};

// A drop-down list to pick from (no typing), as the added dialogs use. A screen reader hears
// its label as its name, as for TComboBox, and the entry as its value.
class TChoiceBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TChoiceBox(QWidget* parent = nullptr);
};

// Makes screen readers name TComboBox and TChoiceBox by their accessible name (their label)
// instead of the entry they show, which Qt's own combo-box interface gives on this system.
// Safe to call more than once.
void InstallAccessibleNames();

// List box of paths. Clicked() follows every selection change by mouse or keyboard (and a click
// on the selected entry); program changes emit nothing. Files dropped from a file manager are
// offered through FilesDropped() while drops are accepted.
class TListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit TListBox(QWidget* parent = nullptr);
  // Rows of a fixed height, their text placed from the row's top so that accents above capitals
  // and descenders stay inside rows as low as the font's own height.
  void SetItemHeight(int height);
  void SetAcceptFileDrops(bool accept) { acceptFileDrops_ = accept; }
  bool AcceptsFileDrops() const { return acceptFileDrops_; }
  // The local files among urls (folders left out), in their order.
  static QStringList LocalFiles(const QList<QUrl>& urls);
 signals:
  void Clicked();
  void FilesDropped(const QStringList& paths);
 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
 private:
  bool CanTake(const QMimeData* data) const;
  bool acceptFileDrops_ = true;
};

// A label showing an address: reports mouse moves over it and clicks on it.
class TLinkLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TLinkLabel(const QString& text, QWidget* parent = nullptr);
 signals:
  void MouseMoved();
  void Clicked();
 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
 private:
  bool pressed_ = false;
};

// Vertical splitter between a left-docked control and the rest: while dragged it shows a line;
// on release it asks for the new width through ResizeTo(), then emits Moved().
class TSplitter : public QWidget {
  Q_OBJECT
 public:
  explicit TSplitter(QWidget* parent = nullptr);
  // Smallest width the left control may be dragged to.
  int MinSize = 30;
 signals:
  // The left control's new width as dragged (the owner applies it), then Moved().
  void ResizeTo(int width);
  void Moved();
 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
 private:
  int DraggedLeft(int globalX) const;
  QWidget* line_ = nullptr;
  bool dragging_ = false;
  int pressOffset_ = 0;
};

// Status bar with fixed-width panels; panels marked owner-drawn are handed to DrawPanel() each
// time they are painted.
class TStatusBar : public QWidget {
  Q_OBJECT
 public:
  explicit TStatusBar(QWidget* parent = nullptr);
  void SetPanels(const std::vector<int>& widths, int ownerDrawnPanel);
  int PanelCount() const { return static_cast<int>(widths_.size()); }
  int PanelWidth(int index) const { return widths_.at(index); }
  QString PanelText(int index) const { return texts_.at(index); }
  void SetPanelText(int index, const QString& text);
  // The rectangle a panel's content occupies (inside its frame).
  QRect PanelRect(int index) const;
 signals:
  void DrawPanel(int index, const QRect& rect);
 protected:
  void paintEvent(QPaintEvent* event) override;
 private:
  std::vector<int> widths_;
  std::vector<QString> texts_;
  int ownerDrawn_ = -1;
};

// Progress bar drawn as a sunken frame with a solid fill proportional to its value; any value
// above the minimum shows at least one pixel.
class TProgressBar : public QProgressBar {
  Q_OBJECT
 public:
  explicit TProgressBar(QWidget* parent = nullptr);
  // Width of the fill for the current value inside a frame of the given inner width.
  int FillWidth(int innerWidth) const;
 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The picture as a 32-bit image (the fourth byte of 32-bit pictures is not used as alpha).
QImage BitmapToImage(const TBitmap& bitmap);

// Image control that stretches its picture to its own size (nearest pixel, no smoothing).
class TImage : public QWidget {
  Q_OBJECT
 public:
  explicit TImage(QWidget* parent = nullptr);
  void SetPicture(const QImage& picture);
  const QImage& Picture() const { return picture_; }
 protected:
  void paintEvent(QPaintEvent* event) override;
 private:
  QImage picture_;
};

// Sizes a top-level window to wanted (invalid: what its layout asks), but no larger than the screen it opens on
// leaves free (with room for the window manager's frame); its content scrolls or shrinks.
void FitToScreen(QWidget* window, QSize wanted = QSize());

}  // namespace kavlo
