#include "app/extras_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QVBoxLayout>

namespace kavlo {

namespace {

QCheckBox* AddCheck(QWidget* parent, QLayout* layout, const char* name, const char* caption, bool checked) {
  auto* check = new QCheckBox(QString::fromUtf8(caption), parent);
  check->setObjectName(QString::fromLatin1(name));
  check->setChecked(checked);
  layout->addWidget(check);
  return check;
}

}  // namespace

TExtrasDialog::TExtrasDialog(const TExtras& extras, QWidget* parent) : QDialog(parent), extras_(extras) {
  setObjectName(QStringLiteral("ExtrasDialog"));
  setWindowTitle(QString::fromUtf8("Дополнительно"));
  auto* layout = new QVBoxLayout(this);

  auto* photos = new QGroupBox(QString::fromUtf8("Фотографии"), this);
  auto* photosLayout = new QVBoxLayout(photos);
  AutoOrientCheck = AddCheck(photos, photosLayout, "AutoOrientCheck",
                             "Поворачивать по EXIF (ориентация снимка)", extras.AutoOrient);
  KeepMetadataCheck = AddCheck(photos, photosLayout, "KeepMetadataCheck",
                               "Сохранять метаданные (EXIF, ICC, XMP)", extras.KeepMetadata);
  ToSrgbCheck = AddCheck(photos, photosLayout, "ToSrgbCheck", "Преобразовывать цвета в sRGB", extras.ToSrgb);
  KeepDatesCheck = AddCheck(photos, photosLayout, "KeepDatesCheck", "Сохранять дату файла", extras.KeepDates);
  layout->addWidget(photos);

  auto* formats = new QGroupBox(QString::fromUtf8("Форматы"), this);
  auto* formatsLayout = new QVBoxLayout(formats);
  WebPLosslessCheck = AddCheck(formats, formatsLayout, "WebPLosslessCheck", "WebP без потерь", extras.WebPLossless);
  layout->addWidget(formats);

  layout->addStretch(1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName(QStringLiteral("ExtrasButtons"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

TExtras TExtrasDialog::Extras() const {
  TExtras extras = extras_;
  extras.AutoOrient = AutoOrientCheck->isChecked();
  extras.KeepMetadata = KeepMetadataCheck->isChecked();
  extras.ToSrgb = ToSrgbCheck->isChecked();
  extras.KeepDates = KeepDatesCheck->isChecked();
  extras.WebPLossless = WebPLosslessCheck->isChecked();
  return extras;
}

}  // namespace kavlo
