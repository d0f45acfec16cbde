// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/extras_dialog.h"

#include <algorithm>

#include <QCheckBox>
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
#include <QVBoxLayout>

namespace kavlo {

namespace {

QCheckBox* AddCheck(QWidget* parent, QLayout* layout, const char* name, const QString& caption, bool checked) {
  auto* check = new QCheckBox(caption, parent);
  check->setObjectName(QString::fromLatin1(name));
  check->setChecked(checked);
  layout->addWidget(check);
  return check;
}

QString U(const char* text) { return QString::fromUtf8(text); }

QComboBox* AddCombo(QWidget* parent, const char* name, const QStringList& items, int index) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QString::fromLatin1(name));
  combo->addItems(items);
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
  spin->setRange(minimum, maximum);
  spin->setValue(value < minimum ? minimum : value);
  spin->setSuffix(U(suffix));
  return spin;
}

// The chroma combo's rows: the encoder's own, then 4:4:4, 4:2:2, 4:2:0.
constexpr int kChromaValues[] = {0, 444, 422, 420};
int ChromaIndex(int chroma) {
  for (int i = 0; i < 4; ++i)
    if (kChromaValues[i] == chroma) return i;
  return 0;
}

}  // namespace

TExtrasDialog::TExtrasDialog(const TExtras& extras, QWidget* parent) : QDialog(parent), extras_(extras) {
  setObjectName(QStringLiteral("ExtrasDialog"));
  setWindowTitle(tr("Дополнительно"));
  auto* layout = new QVBoxLayout(this);

  auto* photos = new QGroupBox(tr("Фотографии"), this);
  auto* photosLayout = new QVBoxLayout(photos);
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
  layout->addWidget(photos);

  auto* formats = new QGroupBox(tr("Форматы"), this);
  auto* formatsLayout = new QVBoxLayout(formats);
  WebPLosslessCheck = AddCheck(formats, formatsLayout, "WebPLosslessCheck", tr("WebP &без потерь"), extras.WebPLossless);
  JpegRecompressCheck = AddCheck(formats, formatsLayout, "JpegRecompressCheck",
                                 tr("Пересжимать &JPEG в JPEG XL без потерь"), extras.JpegRecompress);
  JpegLosslessTurnCheck = AddCheck(formats, formatsLayout, "JpegLosslessTurnCheck",
                                   tr("Поворачивать JPEG без п&ерекодирования"), extras.JpegLosslessTurn);
  JpegOptimizeCheck = AddCheck(formats, formatsLayout, "JpegOptimizeCheck", tr("Оптимизировать таблицы &Хаффмана JPEG"),
                               extras.JpegOptimize);
  JpegProgressiveCheck = AddCheck(formats, formatsLayout, "JpegProgressiveCheck", tr("Прогресси&вный JPEG"),
                                  extras.JpegProgressive);
  FirstFrameCheck = AddCheck(formats, formatsLayout, "FirstFrameCheck", tr("Только перв&ый кадр"), extras.FirstFrame);
  FirstFrameCheck->setToolTip(tr("Анимации записываются первым кадром, даже в форматы, которые хранят анимацию"));
  JpegChromaCombo = AddCombo(formats, "JpegChromaCombo", {tr("как у кодировщика"), "4:4:4", "4:2:2", "4:2:0"},
                             ChromaIndex(extras.JpegChroma));
  auto* chromaLabel = new QLabel(tr("Проре&живание цвета JPEG:"), formats);
  chromaLabel->setBuddy(JpegChromaCombo);
  auto* chromaRow = new QHBoxLayout;
  chromaRow->addWidget(chromaLabel);
  chromaRow->addWidget(JpegChromaCombo, 1);
  formatsLayout->addLayout(chromaRow);
  MaxSizeSpin = AddSpin(formats, "MaxSizeSpin", 0, INT32_MAX / 1000, extras.MaxSize / 1000);
  MaxSizeSpin->setSuffix(tr(" КБ"));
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
  layout->addWidget(formats);

  auto* places = new QGroupBox(tr("Папки и размеры"), this);
  auto* form = new QFormLayout(places);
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
    const QString folder = QFileDialog::getExistingDirectory(this, QString(), OutputFolderEdit->text(),
                                                             QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (!folder.isEmpty()) OutputFolderEdit->setText(folder);
  });
  folderRow->addWidget(browse);
  auto* folderLabel = new QLabel(tr("П&апка:"), places);
  folderLabel->setBuddy(OutputFolderEdit);
  form->addRow(folderLabel, folderRow);
  TreeBaseEdit = AddEdit(places, "TreeBaseEdit", extras.TreeBase);
  TreeBaseEdit->setPlaceholderText(tr("общая папка всех файлов"));
  form->addRow(tr("Подпапк&и от:"), TreeBaseEdit);
  SkipExistingCheck = AddCheck(places, form, "SkipExistingCheck", tr("Пропускать &файлы, которые уже есть"), extras.SkipExisting);

  SizeRuleCombo = AddCombo(places, "SizeRuleCombo",
                           {tr("Без правила размера"), tr("Вписать в рамку"), tr("Длинная сторона"), tr("Масштаб")}, extras.SizeRule);
  form->addRow(tr("&Размер:"), SizeRuleCombo);
  FitWidthSpin = AddSpin(places, "FitWidthSpin", 1, 1 << 20, extras.FitWidth);
  FitHeightSpin = AddSpin(places, "FitHeightSpin", 1, 1 << 20, extras.FitHeight);
  auto* boxRow = new QHBoxLayout;
  boxRow->addWidget(FitWidthSpin);
  boxRow->addWidget(new QLabel(QStringLiteral("x"), places));
  boxRow->addWidget(FitHeightSpin);
  auto* boxLabel = new QLabel(tr("Ра&мка:"), places);
  boxLabel->setBuddy(FitWidthSpin);
  form->addRow(boxLabel, boxRow);
  LongEdgeSpin = AddSpin(places, "LongEdgeSpin", 1, 1 << 20, extras.LongEdge);
  form->addRow(tr("Д&линная сторона:"), LongEdgeSpin);
  ScaleSpin = AddSpin(places, "ScaleSpin", 1, 10000, extras.ScalePercent, " %");
  form->addRow(tr("Мас&штаб:"), ScaleSpin);
  ShrinkOnlyCheck = AddCheck(places, form, "ShrinkOnlyCheck", tr("&Только уменьшать"), extras.ShrinkOnly);
  layout->addWidget(places);
  connect(OutputPlaceCombo, &QComboBox::currentIndexChanged, this, &TExtrasDialog::UpdateFields);
  connect(SizeRuleCombo, &QComboBox::currentIndexChanged, this, &TExtrasDialog::UpdateFields);
  UpdateFields();

  ProblemLabel = new QLabel(this);
  ProblemLabel->setObjectName(QStringLiteral("ProblemLabel"));
  ProblemLabel->setWordWrap(true);
  QPalette warning = ProblemLabel->palette();
  warning.setColor(QPalette::WindowText, QColor(200, 0, 0));
  ProblemLabel->setPalette(warning);
  ProblemLabel->hide();
  layout->addWidget(ProblemLabel);

  layout->addStretch(1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName(QStringLiteral("ExtrasButtons"));
  ResetButton = buttons->addButton(tr("&Сбросить"), QDialogButtonBox::ResetRole);
  ResetButton->setObjectName(QStringLiteral("ResetButton"));
  ResetButton->setToolTip(tr("Вернуть всем дополнительным настройкам значения по умолчанию"));
  connect(ResetButton, &QPushButton::clicked, this, [this] { Show(TExtras{}); });
  connect(buttons, &QDialogButtonBox::accepted, this, &TExtrasDialog::AcceptIfUsable);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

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
  extras.JpegProgressive = JpegProgressiveCheck->isChecked();
  extras.FirstFrame = FirstFrameCheck->isChecked();
  extras.JpegChroma = kChromaValues[std::clamp(JpegChromaCombo->currentIndex(), 0, 3)];
  // A size typed in bytes elsewhere stays exact until the thousands shown here are changed.
  if (MaxSizeSpin->value() != extras_.MaxSize / 1000) extras.MaxSize = MaxSizeSpin->value() * 1000;
  extras.OnlyIfSmaller = OnlyIfSmallerCheck->isChecked();
  extras.OutputPlace = OutputPlaceCombo->currentIndex();
  extras.OutputSubfolder = OutputSubfolderEdit->text().toStdString();
  extras.OutputFolder = OutputFolderEdit->text().toStdString();
  extras.TreeBase = TreeBaseEdit->text().toStdString();
  extras.SkipExisting = SkipExistingCheck->isChecked();
  extras.SizeRule = SizeRuleCombo->currentIndex();
  // The values of the rules not chosen stay as they were, so switching back finds them.
  if (FitWidthSpin->isEnabled()) {
    extras.FitWidth = FitWidthSpin->value();
    extras.FitHeight = FitHeightSpin->value();
  }
  if (LongEdgeSpin->isEnabled()) extras.LongEdge = LongEdgeSpin->value();
  if (ScaleSpin->isEnabled()) extras.ScalePercent = ScaleSpin->value();
  extras.ShrinkOnly = ShrinkOnlyCheck->isChecked();
  return extras;
}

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
  JpegProgressiveCheck->setChecked(extras.JpegProgressive);
  FirstFrameCheck->setChecked(extras.FirstFrame);
  JpegChromaCombo->setCurrentIndex(ChromaIndex(extras.JpegChroma));
  MaxSizeSpin->setValue(extras.MaxSize / 1000);
  OnlyIfSmallerCheck->setChecked(extras.OnlyIfSmaller);
  OutputPlaceCombo->setCurrentIndex(extras.OutputPlace >= 0 && extras.OutputPlace < OutputPlaceCombo->count() ? extras.OutputPlace : 0);
  OutputSubfolderEdit->setText(QString::fromStdString(extras.OutputSubfolder));
  OutputFolderEdit->setText(QString::fromStdString(extras.OutputFolder));
  TreeBaseEdit->setText(QString::fromStdString(extras.TreeBase));
  SkipExistingCheck->setChecked(extras.SkipExisting);
  SizeRuleCombo->setCurrentIndex(extras.SizeRule >= 0 && extras.SizeRule < SizeRuleCombo->count() ? extras.SizeRule : 0);
  FitWidthSpin->setValue(extras.FitWidth);
  FitHeightSpin->setValue(extras.FitHeight);
  LongEdgeSpin->setValue(extras.LongEdge);
  ScaleSpin->setValue(extras.ScalePercent);
  ShrinkOnlyCheck->setChecked(extras.ShrinkOnly);
  ProblemLabel->hide();
  UpdateFields();
}

QString TExtrasDialog::Problem(QWidget*& field) const {
  field = nullptr;
  const int place = OutputPlaceCombo->currentIndex();
  // An empty name would quietly mean "beside the source", a relative folder the program's
  // working folder: neither is what the user asked for.
  if (place == 1 && OutputSubfolderEdit->text().trimmed().isEmpty()) {
    field = OutputSubfolderEdit;
    return tr("Укажите имя подпапки.");
  }
  if (place == 2 || place == 3) {
    const QString folder = OutputFolderEdit->text().trimmed();
    field = OutputFolderEdit;
    if (folder.isEmpty()) return tr("Укажите папку для сохранения.");
    if (!QDir::isAbsolutePath(folder)) return tr("Папку нужно указать полным путём, от «/».");
  }
  for (QSpinBox* spin : {FitWidthSpin, FitHeightSpin, LongEdgeSpin, ScaleSpin}) {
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
  ProblemLabel->setText(problem);
  ProblemLabel->show();
  if (field != nullptr) field->setFocus(Qt::OtherFocusReason);
}

void TExtrasDialog::UpdateFields() {
  const int place = OutputPlaceCombo->currentIndex();
  OutputSubfolderEdit->setEnabled(place == 1);
  OutputFolderEdit->setEnabled(place == 2 || place == 3);
  TreeBaseEdit->setEnabled(place == 3);
  const int rule = SizeRuleCombo->currentIndex();
  FitWidthSpin->setEnabled(rule == 1);
  FitHeightSpin->setEnabled(rule == 1);
  LongEdgeSpin->setEnabled(rule == 2);
  ScaleSpin->setEnabled(rule == 3);
  ShrinkOnlyCheck->setEnabled(rule != 0);
}

}  // namespace kavlo
