// SPDX-License-Identifier: GPL-3.0-or-later
// The file list's context-menu entries that act on the list and on runs: add a folder, the
// names a run would write, the report of the last run (state_lines.cpp).
#include <QFile>

#include "app/Unit1.h"
#include "convert/run_report.h"
#include "platform/paths.h"
#include "settings/settings.h"

namespace kavlo {

namespace {

QAction* ListAction(TAForm1* form, const char* name, const QString& caption) {
  auto* action = new QAction(caption, form);
  action->setObjectName(QString::fromLatin1(name));
  form->BrowseMemo->addAction(action);
  return action;
}

}  // namespace

void TAForm1::CreateListActions() {
  AddFolderAction = ListAction(this, "AddFolderAction", tr("Добавить &папку…"));
  ShowNamesAction = ListAction(this, "ShowNamesAction", tr("Показать &имена…"));
  ReportAction = ListAction(this, "ReportAction", tr("&Отчёт о последнем запуске…"));
  connect(AddFolderAction, &QAction::triggered, this, &TAForm1::AddFolderActionTriggered);
  connect(ShowNamesAction, &QAction::triggered, this, &TAForm1::ShowNamesActionTriggered);
  connect(ReportAction, &QAction::triggered, this, &TAForm1::ReportActionTriggered);
}

void TAForm1::AddFolderActionTriggered() {
  // Only while files may be added at all (not during a run).
  if (!BrowseFilesListButton->isEnabled()) return;
  const QString folder = dialogs_->GetExistingDirectory(this, QFile::decodeName(Settings().LastDir.c_str()));
  if (!folder.isEmpty()) AppendFiles({folder});
}

void TAForm1::ShowNamesActionTriggered() {
  std::vector<std::string> files;
  for (int i = 0; i < FileCount(); ++i) files.push_back(FileAt(i));
  const TRunReport plan = PlanRun(files, ReadChoices());
  dialogs_->ShowText(this, tr("Имена"), QFile::decodeName(QByteArray::fromStdString(plan.Text())));
}

}  // namespace kavlo
