#include "ui/desktop.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QUrl>

namespace zorblax {

void QtDesktop::info(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}

void QtDesktop::warning(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text);
}

void QtDesktop::error(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}

bool QtDesktop::ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

QString QtDesktop::save_file_name(QWidget* parent, const QString& title, const QString& suggested_name,
                                  const QString& filters) {
    return QFileDialog::getSaveFileName(parent, title, suggested_name, filters);
}

void QtDesktop::set_clipboard_text(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

void QtDesktop::set_clipboard_image(const QImage& image) {
    QGuiApplication::clipboard()->setImage(image);
}

QString QtDesktop::existing_folder(QWidget* parent, const QString& title) {
    return QFileDialog::getExistingDirectory(parent, title);
}

bool QtDesktop::open_url(const QString& url) {
    return QDesktopServices::openUrl(QUrl(url));
}

}  // namespace zorblax
