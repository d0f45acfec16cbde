#include "app/command_line.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace kavlo {

QStringList ListedPaths(const QStringList& arguments, const QString& workingFolder, QStringList& problems) {
  QStringList paths;
  const QDir base(workingFolder);
  bool optionsEnd = false;
  for (const QString& argument : arguments) {
    if (!optionsEnd && argument == QLatin1String("--")) {
      optionsEnd = true;
      continue;
    }
    QString path = argument;
    if (argument.startsWith(QLatin1String("file:"))) path = QUrl(argument).toLocalFile();
    if (path.isEmpty()) {
      problems << argument + QStringLiteral(": not a local file");
      continue;
    }
    const QFileInfo info(base, path);
    // Files are listed as they are; a folder is walked for its pictures when it joins the list.
    if (!info.exists()) {
      problems << argument + QStringLiteral(": No such file or directory");
    } else if (!info.isFile() && !info.isDir()) {
      problems << argument + QStringLiteral(": not a file");
    } else {
      paths << QDir::cleanPath(info.absoluteFilePath());
    }
  }
  return paths;
}

bool IsInfoRequest(const QStringList& arguments, QString& text) {
  for (const QString& argument : arguments) {
    if (argument == QLatin1String("--")) break;
    if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
      text = QStringLiteral(
          "Usage: kavlo [FILE]...\n"
          "Opens the KAVLO window with the files in its list; every start opens a window of its own.\n"
          "kavlo-batch converts from the command line; see kavlo(1) and kavlo-batch(1).\n");
      return true;
    }
    if (argument == QLatin1String("--version")) {
      text = QStringLiteral("kavlo " KAVLO_VERSION "\n");
      return true;
    }
  }
  return false;
}

}  // namespace kavlo
