/*
 * Carries out the app's desktop requests with Qt's ready-made dialogs, clipboard and URL opener.
 * The message methods all pass through one helper, which blocks until the box is answered and
 * fills it by the plain-text rule that other boxes can share. The clipboard methods offer one
 * content in several formats at once, and the receiving program picks the one it can use. Showing
 * a file tries D-Bus first, where that is built in, and otherwise opens the folder.
 */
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
namespace {

// Counted in QString's UTF-16 units, not bytes: a text of 1500 is shown whole, one of 1501 becomes
// its first 1500 and "...".
constexpr qsizetype kBoxTextLength = 1500;

QMessageBox::StandardButton show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                     const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Ok) {
    // Built with an empty text, so that the format is already plain when the real text goes in.
    QMessageBox box(icon, title, QString(), buttons, parent);
    set_message_box_text(box, text);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

void set_message_box_text(QMessageBox& box, const QString& text) {
    // Qt's default format guesses from the content and would render a text that looks like HTML.
    box.setTextFormat(Qt::PlainText);
    if (text.size() <= kBoxTextLength) {
        box.setText(text);
        return;
    }
    box.setText(text.left(kBoxTextLength) + QStringLiteral("..."));
    // The details hold the whole text, not just the part cut off, so it can be read and copied in
    // one piece.
    box.setDetailedText(text);
}

void QtDesktop::info(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Information, title, text);
}

void QtDesktop::warning(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Warning, title, text);
}

void QtDesktop::error(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Critical, title, text);
}

// Escape or the title bar counts as No, because Qt takes the only button with a "no" role as the
// escape button.
bool QtDesktop::ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
    return show_box(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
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
    // With a file, a file manager can paste the file itself and a text editor its path. Without
    // one, only the pixels are offered.
    if (!file_path.isEmpty()) {
        data->setUrls({QUrl::fromLocalFile(file_path)});
        data->setText(file_path);
    }
    QGuiApplication::clipboard()->setMimeData(data);  // the clipboard owns it
}

void QtDesktop::set_clipboard_figure(const QImage& image, const QString& html, const QString& alt_text) {
    auto* data = new QMimeData;
    data->setImageData(image);
    data->setHtml(html);
    data->setText(alt_text);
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
    // ShowItems takes a list of file addresses and a startup id; the empty string stands for no
    // id.
    call << QStringList{QUrl::fromLocalFile(file_path).toString()} << QString();
    // A short wait: without a file manager that offers the interface the bus answers at once with an error.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    // Only a proper method reply counts as success. An error or the 3000 ms timeout falls through
    // to opening the folder.
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
#endif
    // absolutePath() drops the file name: for /a/b/c.png the folder /a/b is opened, with nothing
    // selected.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file_path).absolutePath()));
}

}  // namespace zorblax
