// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

#include "convert/translations.h"

namespace kavlo {

namespace {

std::unique_ptr<QTranslator>& Installed() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

// Qt's own texts (file and folder dialogs, standard buttons): English is built in, Russian comes
// from the system's Qt translations, when they are installed.
std::unique_ptr<QTranslator>& QtInstalled() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

void UseQtLanguage(TLanguage language) {
  std::unique_ptr<QTranslator>& installed = QtInstalled();
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  if (language != TLanguage::Russian) return;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QStringLiteral("qt_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return;
  QCoreApplication::installTranslator(translator.get());
  installed = std::move(translator);
}

}  // namespace

bool UseLanguage(TLanguage language) {
  UseQtLanguage(language);
  std::unique_ptr<QTranslator>& installed = Installed();
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  // The core forms some texts itself (report lines, messages with a path in them).
  SetTextLanguage(TLanguage::Russian);
  if (language == TLanguage::Russian) return true;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QStringLiteral(":/translations/kavlo_en.qm"))) return false;
  SetTextLanguage(language);
  QCoreApplication::installTranslator(translator.get());
  installed = std::move(translator);
  return true;
}

TLanguage WindowLanguage() { return Installed() ? TLanguage::English : TLanguage::Russian; }

QString CoreText(const char* text) { return QCoreApplication::translate(kCoreContext, text); }

QString CoreText(const std::string& text) { return CoreText(text.c_str()); }

}  // namespace kavlo
