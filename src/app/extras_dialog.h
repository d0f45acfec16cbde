// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Дополнительно…": the one dialog for the choices added on top of the main window's.
#include <QDialog>

#include "app/dialogs.h"
#include "convert/extras.h"
#include "convert/name_pattern.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace kavlo {

// Why extras cannot be used for a run ("" when they can): an output place without its folder
// or subfolder, a folder not given from "/". The dialog refuses OK with it; the window refuses
// to start with it, whether the extras came from the dialog, the settings file or a profile.
QString ExtrasPlaceProblem(const TExtras& extras);

class TExtrasDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TExtrasDialog(const TExtras& extras, QWidget* parent = nullptr);
  // The choices as the controls hold them now.
  TExtras Extras() const;

  // The pages ("Размеры", "Фото и цвет", "Имена и папки", "Анимация", "Форматы"). A new extra is
  // one line in its page's block of the constructor: AddCheck(page, pageLayout, ...) for a
  // switch, pageForm->addRow(tr("Ка&ption:"), field) for a field with its label.
  QTabWidget* Pages = nullptr;
  QCheckBox* AutoOrientCheck = nullptr;
  QCheckBox* KeepMetadataCheck = nullptr;
  QCheckBox* ToSrgbCheck = nullptr;
  QCheckBox* ColourConvertCheck = nullptr;
  QCheckBox* KeepDatesCheck = nullptr;
  QCheckBox* FileTimeTakenCheck = nullptr;
  QCheckBox* WebPLosslessCheck = nullptr;
  QCheckBox* JpegRecompressCheck = nullptr;
  QCheckBox* StripLocationCheck = nullptr;
  QCheckBox* JpegLosslessTurnCheck = nullptr;
  QCheckBox* JpegOptimizeCheck = nullptr;
  QCheckBox* PngOptimiseCheck = nullptr;
  QCheckBox* JpegProgressiveCheck = nullptr;
  QComboBox* RawModeCombo = nullptr;     // camera RAW files developed, or read as their preview
  QComboBox* JpegChromaCombo = nullptr;  // the encoder's own, 4:4:4, 4:2:2, 4:2:0
  QSpinBox* MaxSizeSpin = nullptr;       // in thousands of bytes; 0: no limit
  QCheckBox* OnlyIfSmallerCheck = nullptr;
  QCheckBox* FirstFrameCheck = nullptr;  // animations written as their first frame
  QCheckBox* ApngCheck = nullptr;        // animations into PNG written as APNG
  QCheckBox* NotifyCheck = nullptr;      // a desktop notification when a long run ends
  QLineEdit* BackgroundEdit = nullptr;   // "#rrggbb", or empty: no background
  QToolButton* BackgroundButton = nullptr;  // opens the colour dialog for BackgroundEdit
  QCheckBox* AllPagesCheck = nullptr;    // every page of a TIFF as a file of its own
  // Where outputs go, and the size rules.
  QComboBox* OutputPlaceCombo = nullptr;
  QLineEdit* OutputSubfolderEdit = nullptr;
  QLineEdit* OutputFolderEdit = nullptr;
  QLineEdit* TreeBaseEdit = nullptr;
  QCheckBox* SkipExistingCheck = nullptr;
  QLineEdit* NamePatternEdit = nullptr;  // "": the source's own name
  QLabel* NameExampleLabel = nullptr;    // the pattern's name for the example file, or its fault
  QComboBox* SizeRuleCombo = nullptr;
  QSpinBox* FitWidthSpin = nullptr;
  QSpinBox* FitHeightSpin = nullptr;
  QSpinBox* LongEdgeSpin = nullptr;
  QSpinBox* ScaleSpin = nullptr;
  QCheckBox* ShrinkOnlyCheck = nullptr;
  // "Кадрирование": the box's fill and gravity, the aspect, the flip, the turn, grey.
  QComboBox* FillCombo = nullptr;     // TFill
  QComboBox* GravityCombo = nullptr;  // TGravity
  QSpinBox* AspectWidthSpin = nullptr;   // 0: no aspect
  QSpinBox* AspectHeightSpin = nullptr;
  QComboBox* FlipCombo = nullptr;     // TFlip
  QComboBox* TurnCombo = nullptr;     // none, 90, 180, 270
  QCheckBox* GreyCheck = nullptr;
  QCheckBox* SharpenCheck = nullptr;
  // "Сбросить": every control back to the built-in values (OK still to be pressed).
  QPushButton* ResetButton = nullptr;
  // Why OK was refused; hidden until it is.
  QLabel* ProblemLabel = nullptr;

  // The file the pattern's example names.
  void SetNameExample(const TNameExample& example);
  // Shows extras in the controls.
  void Show(const TExtras& extras);
  // Why the controls cannot be taken as they are ("" when they can), and the field to fix.
  QString Problem(QWidget*& field) const;
  // OK: accepts, or names the problem in the dialog and keeps it open.
  void AcceptIfUsable();

 private:
  // Enables the fields the chosen place and rule use.
  void UpdateFields();
  void UpdateNameExample();
  TNameExample example_;
  TNameFacts exampleFacts_;
  TExtras extras_;  // fields the dialog shows no control for pass through unchanged
};

}  // namespace kavlo
