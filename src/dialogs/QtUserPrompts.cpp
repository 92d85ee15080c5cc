/*
 * Puts the program's messages, questions and file choices on screen as modal Qt dialogs over
 * m_parent. Text crosses between std::string and QString as UTF-8 in both directions. Each call
 * returns only once the operator has answered, but the dialog runs its own event loop, so timers
 * and queued calls still run meanwhile.
 */
#include "dialogs/QtUserPrompts.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace kp {

namespace {
const QString kCaption = QStringLiteral("KelvanePlus");
}

void QtUserPrompts::ShowMessage(const std::string& text) {
    QMessageBox::information(m_parent, kCaption, QString::fromStdString(text));
}

bool QtUserPrompts::Confirm(const std::string& text) {
    // Escape and the close box count as No, so only a press of Yes gives true.
    return QMessageBox::question(m_parent, kCaption, QString::fromStdString(text),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool QtUserPrompts::ShowMessageBox(const MessageBoxRequest& box) {
    // An icon value other than these two shows a box without an icon.
    const QMessageBox::Icon icon = box.icon == MessageIcon::Question      ? QMessageBox::Question
                                   : box.icon == MessageIcon::Information ? QMessageBox::Information
                                                                          : QMessageBox::NoIcon;
    const QMessageBox::StandardButtons buttons = box.buttons == MessageButtons::OkCancel
                                                     ? QMessageBox::Ok | QMessageBox::Cancel
                                                     : QMessageBox::Ok;
    QMessageBox message(icon, QString::fromStdString(box.caption), QString::fromStdString(box.text),
                        buttons, m_parent);
    // With Ok as the sole button, Escape also returns Ok, so false can come only from an OkCancel
    // box.
    return message.exec() == QMessageBox::Ok;
}

std::optional<std::string> QtUserPrompts::ChooseFile(bool save, const std::string& filter,
                                                     const std::string& defaultSuffix) {
    QFileDialog dialog(m_parent);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts a name that does not exist yet; opening insists on an existing file.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The filter's description comes in the operator's language already.
    dialog.setNameFilter(QString::fromStdString(filter));
    // Added only to a name typed without a suffix: with "txt", "run" becomes "run.txt".
    dialog.setDefaultSuffix(QString::fromStdString(defaultSuffix));
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}

std::optional<std::string> QtUserPrompts::ChooseFileToOpen(const std::string& filter,
                                                           const std::string& defaultSuffix) {
    return ChooseFile(false, filter, defaultSuffix);
}

std::optional<std::string> QtUserPrompts::ChooseFileToSave(const std::string& filter,
                                                           const std::string& defaultSuffix) {
    // The save dialog asks before it overwrites an existing file.
    return ChooseFile(true, filter, defaultSuffix);
}

} // namespace kp
