#pragma once
// "Дополнительно…": the one dialog for the choices added on top of the main window's.
#include <QDialog>

#include "convert/extras.h"

class QCheckBox;

namespace kavlo {

class TExtrasDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TExtrasDialog(const TExtras& extras, QWidget* parent = nullptr);
  // The choices as the controls hold them now.
  TExtras Extras() const;

  QCheckBox* AutoOrientCheck = nullptr;
  QCheckBox* KeepMetadataCheck = nullptr;
  QCheckBox* ToSrgbCheck = nullptr;
  QCheckBox* KeepDatesCheck = nullptr;
  QCheckBox* WebPLosslessCheck = nullptr;

 private:
  TExtras extras_;  // fields the dialog shows no control for pass through unchanged
};

}  // namespace kavlo
