// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/translation.h"

#include <QCoreApplication>
#include <QTranslator>
#include <memory>

namespace kavlo {

namespace {

std::unique_ptr<QTranslator>& Installed() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

}  // namespace

bool UseLanguage(TLanguage language) {
  std::unique_ptr<QTranslator>& installed = Installed();
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  if (language == TLanguage::Russian) return true;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QStringLiteral(":/translations/kavlo_en.qm"))) return false;
  QCoreApplication::installTranslator(translator.get());
  installed = std::move(translator);
  return true;
}

TLanguage WindowLanguage() { return Installed() ? TLanguage::English : TLanguage::Russian; }

QString CoreText(const char* text) { return QCoreApplication::translate(kCoreContext, text); }

QString CoreText(const std::string& text) { return CoreText(text.c_str()); }

}  // namespace kavlo
