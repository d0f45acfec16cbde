// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <map>

#include "app/controls.h"
#include "app/extras_dialog.h"
#include "app/preview_decoder.h"
#include "app/text_dialog.h"
#include "convert/photo_extras.h"
#include "picture/bitmap_files.h"
#include "picture/picture_files.h"
#include "platform/paths.h"

namespace kavlo {

// Builds the window's message boxes, file dialogs and text windows from Qt widgets, runs them
// modally and turns the outcome into a plain return value. The service methods create a dialog on
// the stack, prepare it and call exec(); for the file dialogs the preparing is done by free
// functions that finish by fitting the dialog to the screen. Cancelling a file dialog gives an
// empty text or list. The open dialog also gets a pane that hands each highlighted path to a
// decoder and draws the picture when the decoder reports it ready.
QString MsgDlgTitle(TMsgDlgType kind) {
  switch (kind) {
    case mtWarning: return QStringLiteral("Warning");
    case mtError: return QStringLiteral("Error");
    case mtConfirmation: return QStringLiteral("Confirm");
  }
  return QString();
}

QString MsgDlgButtonCaption(TMsgDlgBtn button) {
  switch (button) {
    case mbYes: return QStringLiteral("&Yes");
    case mbNo: return QStringLiteral("&No");
    case mbOK: return QStringLiteral("OK");
    case mbCancel: return QStringLiteral("Cancel");
    case mbAbort: return QStringLiteral("&Abort");
    case mbIgnore: return QStringLiteral("&Ignore");
  }
  return QString();
}

// Each button added is remembered in a map with the answer it stands for, and after exec() the
// button clicked is looked up there. The order of the buttons comes from the table below, not from
// the caller.
TMsgDlgBtn TQtDialogService::MessageBox(QWidget* parent, TMsgDlgType kind, const QString& title,
                                        const QString& text, TMsgDlgButtons buttons) {
  QMessageBox box(parent);
  box.setWindowTitle(title);
  box.setText(text);
  box.setIcon(kind == mtWarning ? QMessageBox::Warning
              : kind == mtError ? QMessageBox::Critical
                                : QMessageBox::Question);
  // Buttons in the order the system's boxes show them. A box without Cancel (or a lone OK)
  // cannot be closed without an answer, except that Esc answers No.
  static const TMsgDlgBtn order[] = {mbYes, mbNo, mbOK, mbCancel, mbAbort, mbIgnore};
  // Keyed by pointer because clickedButton() tells only which button object was pressed.
  std::map<QAbstractButton*, TMsgDlgBtn> answers;
  TMsgDlgBtn fallback = mbCancel;
  bool first = true;
  for (TMsgDlgBtn b : order) {
    if (!HasButton(buttons, b)) continue;
    QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
    // The role decides what Esc does: Qt presses the single RejectRole button, or failing that the
    // single NoRole button. Abort and Ignore get neither role, so a box with just those two has no
    // button for Esc.
    switch (b) {
      case mbYes: role = QMessageBox::YesRole; break;
      case mbNo: role = QMessageBox::NoRole; break;
      case mbCancel: role = QMessageBox::RejectRole; break;
      case mbAbort: role = QMessageBox::DestructiveRole; break;
      default: role = QMessageBox::AcceptRole; break;
    }
    QPushButton* button = box.addButton(MsgDlgButtonCaption(b), role);
    answers[button] = b;
    // The first button offered is both the default for Enter and the answer when no button was
    // clicked: with No and Cancel offered, that is No.
    if (first) {
      box.setDefaultButton(button);
      fallback = b;
      first = false;
    }
  }
  // An empty set of buttons would leave a box nobody can answer, so it gets an OK that is reported
  // as mbOK.
  if (answers.empty()) {
    answers[box.addButton(MsgDlgButtonCaption(mbOK), QMessageBox::AcceptRole)] = mbOK;
    fallback = mbOK;
  }
  box.exec();
  // clickedButton() is null when the box ended without a click; null is never a key of the map, so
  // the fallback is returned.
  auto it = answers.find(box.clickedButton());
  return it != answers.end() ? it->second : fallback;
}

void TQtDialogService::ShowMessage(QWidget* parent, const QString& text) {
  QMessageBox box(parent);
  box.setWindowTitle(QApplication::applicationName());
  box.setText(text);
  box.setIcon(QMessageBox::NoIcon);
  box.addButton(MsgDlgButtonCaption(mbOK), QMessageBox::AcceptRole);
  box.exec();
}

// Failure has two ways out, LoadPhoto returning false and a thrown std::exception, and both give a
// null image. The preview pane has this run off the dialog's thread, so it must keep to data and
// touch no widget.
QImage PreviewPicture(const QString& path) {
  TBitmap bitmap;
  try {
    // Upright from the EXIF orientation, as a viewer shows a photo; a rejected file's message
    // is kept, not shown: browsing stays quiet.
    TExtras upright;
    upright.AutoOrient = true;
    TPhotoState photo;
    std::string rejection;
    if (!LoadPhoto(QFile::encodeName(path).toStdString(), bitmap, upright, photo, &rejection)) return QImage();
  } catch (const std::exception&) {
    return QImage();
  }
  return BitmapToImage(bitmap);
}

namespace {

// The preview pane beside the open dialog's file list: the picture scaled into a square, and
// its size below.
class TPreviewPane : public QWidget {
 public:
  explicit TPreviewPane(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PicturePreview"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 0, 0, 0);
    picture_ = new QLabel(this);
    picture_->setObjectName(QStringLiteral("PreviewPicture"));
    picture_->setFixedSize(170, 170);
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setFrameShape(QFrame::StyledPanel);
    picture_->setFrameShadow(QFrame::Sunken);
    size_ = new QLabel(this);
    size_->setObjectName(QStringLiteral("PreviewSize"));
    size_->setAlignment(Qt::AlignCenter);
    layout->addWidget(size_);
    layout->addWidget(picture_);
    layout->addStretch(1);
    decoder_ = new TPreviewDecoder(this);
    // With the pane as context object the lambda runs in the pane's thread, wherever the signal
    // comes from, and the connection ends with the pane.
    QObject::connect(decoder_, &TPreviewDecoder::Ready, this,
                     [this](const QString&, const QImage& image, const QString&) { Shown(image); });
    Shown(QImage());
  }

  // Decoded off the dialog's thread: browsing through large files never stalls the dialog.
  void Show(const QString& path) {
    // The job captures nothing, so it does not depend on the pane still being there. An empty path
    // gives a null image without any file being opened.
    decoder_->Request(path, [](const QString& file) {
      return TPreviewDecoder::TResult{file.isEmpty() ? QImage() : PreviewPicture(file), QString(), QString()};
    });
  }

 private:
  void Shown(const QImage& image) {
    if (image.isNull()) {
      picture_->setPixmap(QPixmap());
      picture_->setText(QCoreApplication::translate("kavlo::TPreviewPane", "(Нет)"));
      size_->setText(QString());
      return;
    }
    // Room inside the frame less two pixels on each side. If the frame takes one pixel a side, the
    // 170 square leaves 168 and room is 164: a 1640x820 picture is shown as 164x82.
    const QSize room = picture_->contentsRect().size() - QSize(4, 4);
    QImage shown = image;
    // Only shrinks: a picture that already fits is shown at its own size, not blown up.
    if (image.width() > room.width() || image.height() > room.height()) {
      shown = image.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    picture_->setPixmap(QPixmap::fromImage(shown));
    // The size of the decoded picture, not of the scaled copy above it.
    size_->setText(QStringLiteral("(%1x%2)").arg(image.width()).arg(image.height()));
  }

  QLabel* picture_;
  QLabel* size_;
  TPreviewDecoder* decoder_;
};

}  // namespace

void SetUpOpenDialog(QFileDialog& dialog, const QString& folder, const QStringList& filters, int filterIndex) {
  // Qt's own dialog, so that the preview pane can sit beside its file list.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setNameFilters(filters);
  // The index counts from 1, so 2 selects filters[1]; one out of range leaves the dialog's own
  // choice. The filters must be set before one of them can be selected.
  if (filterIndex >= 1 && filterIndex <= filters.size()) dialog.selectNameFilter(filters[filterIndex - 1]);
  dialog.setDirectory(folder);
  // This layout exists only in Qt's own dialog, so the option that turns off the native one has to
  // be set before. The pane becomes a new last column over all rows and belongs to the dialog;
  // with any other layout the dialog works without a preview.
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
    auto* pane = new TPreviewPane(&dialog);
    grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1);
    QObject::connect(&dialog, &QFileDialog::currentChanged, pane, [pane](const QString& path) { pane->Show(path); });
  }
  // Fitted last, so that the size asked for includes the pane.
  FitToScreen(&dialog);
}

void SetUpSaveDialog(QFileDialog& dialog, const QString& folder, const QString& filter, const QString& defaultSuffix) {
  // Qt's own dialog, as for opening: it honours "no overwrite prompt" everywhere.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setNameFilter(filter);
  dialog.setDefaultSuffix(defaultSuffix);
  dialog.setDirectory(folder);
  FitToScreen(&dialog);
}

void SetUpFolderDialog(QFileDialog& dialog, const QString& folder) {
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setDirectory(folder);
  FitToScreen(&dialog);
}

QString ChooseFolder(QWidget* parent, const QString& folder) {
  QFileDialog dialog(parent);
  SetUpFolderDialog(dialog, folder);
  if (dialog.exec() != QDialog::Accepted) return QString();
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.first();
}

QStringList TQtDialogService::GetOpenFileNames(QWidget* parent, const QString& folder,
                                               const QStringList& filters, int filterIndex) {
  QFileDialog dialog(parent);
  SetUpOpenDialog(dialog, folder, filters, filterIndex);
  if (dialog.exec() != QDialog::Accepted) return QStringList();
  return dialog.selectedFiles();
}

QString TQtDialogService::GetSaveFileName(QWidget* parent, const QString& folder,
                                          const QString& filter, const QString& defaultSuffix) {
  QFileDialog dialog(parent);
  SetUpSaveDialog(dialog, folder, filter, defaultSuffix);
  if (dialog.exec() != QDialog::Accepted) return QString();
  const QStringList files = dialog.selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

void TQtDialogService::Beep() { QApplication::beep(); }

bool TQtDialogService::OpenUrl(const QString& address) {
  return QDesktopServices::openUrl(QUrl(address));
}

// The dialog works on its own copy; the caller's extras are written only after OK, so Cancel
// leaves them untouched.
bool TQtDialogService::EditExtras(QWidget* parent, TExtras& extras, const TNameExample& example) {
  TExtrasDialog dialog(extras, parent);
  dialog.SetNameExample(example);
  if (dialog.exec() != QDialog::Accepted) return false;
  extras = dialog.Extras();
  return true;
}

QString TQtDialogService::GetExistingDirectory(QWidget* parent, const QString& folder) {
  return ChooseFolder(parent, folder);
}

void TQtDialogService::ShowText(QWidget* parent, const QString& title, const QString& text) {
  TTextDialog dialog(title, text, parent);
  dialog.exec();
}

void TQtDialogService::ShowReport(QWidget* parent, const QString& title, const QString& counts, const QString& text,
                                  const QString& folder) {
  TTextDialog dialog(title, text, parent);
  dialog.SetCounts(counts);
  if (!folder.isEmpty()) dialog.SetFolder([this, folder] { OpenUrl(QUrl::fromLocalFile(folder).toString()); });
  dialog.exec();
}

}  // namespace kavlo
