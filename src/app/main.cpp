// SPDX-License-Identifier: GPL-3.0-or-later
// The program: the shared settings hold their built-in values from here on; the window is
// created (its start-up reads the settings file), the manifest is written beside the program
// unless the program is installed, the files named on the command line join the list, and the
// event loop runs until the window has closed.
#include <QApplication>
#include <QDir>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/Unit1.h"
#include "app/command_line.h"
#include "app/manifest.h"
#include "app/translation.h"

namespace {

constexpr char kNoDisplayText[] = "kavlo: no display: use kavlo-batch to convert pictures without a window\n";

// Until the window system is reached, Qt's messages wait here: when no platform plugin can
// start (a display named but not there, Wayland without its plugin) Qt ends with a fatal error
// and an abort; the user gets one line and status 1 instead. Once the application object
// exists the messages waiting are shown as Qt would have shown them.
QStringList startupMessages;
QtMessageHandler qtHandler = nullptr;

void StartupHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    std::fputs(kNoDisplayText, stderr);
    std::fflush(stderr);
    std::_Exit(1);
  }
  (void)context;
  startupMessages << message;
}

}  // namespace

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  // Help and version need no display.
  QString info;
  if (kavlo::IsInfoRequest(arguments, info)) {
    std::fputs(info.toLocal8Bit().constData(), stdout);
    return 0;
  }
  // Qt would abort here and suggest reinstalling; say what to do instead.
  if (!kavlo::DisplayAvailable(arguments, std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                               std::getenv("WAYLAND_DISPLAY"))) {
    std::fputs(kNoDisplayText, stderr);
    return 1;
  }

  qtHandler = qInstallMessageHandler(StartupHandler);
  QApplication app(argc, argv);
  qInstallMessageHandler(qtHandler);
  for (const QString& message : startupMessages) std::fprintf(stderr, "%s\n", qPrintable(message));
  QApplication::setApplicationName(QStringLiteral("kavlo"));
  QApplication::setDesktopFileName(QStringLiteral(KAVLO_APP_ID));
  // The locale picks the language: Russian (and the C locale) as written, any other English.
  if (!kavlo::UseLanguage(kavlo::UserLanguage())) std::fputs("kavlo: the English texts are missing\n", stderr);
  kavlo::TAForm1 form;
  if (!form.Places().Installed) kavlo::WriteManifest("kavlo", "KAVLO batch picture converter");

  // Qt has taken its own options (-style, -platform, ...) out of the arguments by now.
  QStringList problems;
  const QStringList paths = kavlo::ListedPaths(QApplication::arguments().mid(1), QDir::currentPath(), problems);
  for (const QString& problem : problems) std::fprintf(stderr, "kavlo: %s\n", qPrintable(problem));
  // The same way in as "+Обзор" and dropped files.
  if (!paths.isEmpty()) form.AppendFiles(paths);

  // For a scripted start-and-close (the package check): close the window as a user would.
  if (const char* closeAfter = std::getenv("KAVLO_CLOSE_AFTER_MS"))
    QTimer::singleShot(std::atoi(closeAfter), &form, &QWidget::close);

  form.show();
  return app.exec();
}
