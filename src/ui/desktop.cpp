#include "ui/desktop.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

#ifdef ZORBLAX_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#endif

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
                                  const QString& filters, QString* selected_filter) {
    return QFileDialog::getSaveFileName(parent, title, suggested_name, filters, selected_filter);
}

QString QtDesktop::open_file_name(QWidget* parent, const QString& title, const QString& filters) {
    return QFileDialog::getOpenFileName(parent, title, QString(), filters);
}

void QtDesktop::set_clipboard_text(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

void QtDesktop::set_clipboard_image(const QImage& image, const QString& file_path) {
    auto* data = new QMimeData;
    data->setImageData(image);
    if (!file_path.isEmpty()) {
        data->setUrls({QUrl::fromLocalFile(file_path)});
        data->setText(file_path);
    }
    QGuiApplication::clipboard()->setMimeData(data);  // the clipboard owns it
}

QString QtDesktop::existing_folder(QWidget* parent, const QString& title) {
    return QFileDialog::getExistingDirectory(parent, title);
}

bool QtDesktop::open_url(const QString& url) {
    return QDesktopServices::openUrl(QUrl(url));
}

bool QtDesktop::show_in_folder(const QString& file_path) {
#ifdef ZORBLAX_HAVE_DBUS
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file_path).toString()} << QString();
    // A short wait: without a file manager that offers the interface the bus answers at once with an error.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
#endif
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file_path).absolutePath()));
}

}  // namespace zorblax
