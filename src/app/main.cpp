// The program: the shared settings hold their built-in values from here on; the window is
// created (its start-up reads the settings file), the manifest is written beside the program,
// and the event loop runs until the window has closed.
#include <QApplication>

#include "app/Unit1.h"
#include "app/manifest.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kavlo"));
  kavlo::TAForm1 form;
  kavlo::WriteManifest("kavlo", "KAVLO batch picture converter");
  form.show();
  return app.exec();
}
