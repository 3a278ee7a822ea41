#pragma once

#include <QImage>
#include <QString>

class QMessageBox;
class QWidget;

namespace zorblax {

/** The native desktop: message boxes, the open-, save-file and folder dialogs,
 *  the clipboard, the web browser and the file manager. The app uses QtDesktop;
 *  tests install a recorder. */
class Desktop {
public:
    virtual ~Desktop() = default;
    virtual void info(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    /** True for Yes. */
    virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) = 0;
    /** The chosen path, or empty when the user cancelled. `selected_filter`, when
     *  given, receives the filter the user had chosen. */
    virtual QString save_file_name(QWidget* parent, const QString& title, const QString& suggested_name,
                                   const QString& filters, QString* selected_filter = nullptr) = 0;
    /** The chosen existing file, or empty when the user cancelled. */
    virtual QString open_file_name(QWidget* parent, const QString& title, const QString& filters) = 0;
    virtual void set_clipboard_text(const QString& text) = 0;
    /** The image, and the file it is saved in (as an address and as text) when
     *  `file_path` is not empty. */
    virtual void set_clipboard_image(const QImage& image, const QString& file_path = QString()) = 0;
    /** The image, an HTML fragment showing it with its alt text (for office suites
     *  that paste HTML), and the alt text as plain text. */
    virtual void set_clipboard_figure(const QImage& image, const QString& html, const QString& alt_text) = 0;
    /** The chosen folder, or empty when the user cancelled. */
    virtual QString existing_folder(QWidget* parent, const QString& title) = 0;
    /** False when no browser could be started. */
    virtual bool open_url(const QString& url) = 0;
    /** Opens the folder holding the file, with the file selected where the file
     *  manager can do that. False when nothing could be opened. */
    virtual bool show_in_folder(const QString& file_path) = 0;
};

/** The text of a message box as plain text (a service's text is never read as HTML).
 *  A text too long to read in a box is cut there and given whole in the box's
 *  scrolling details, so the box stays within the screen. */
void set_message_box_text(QMessageBox& box, const QString& text);

/** The real desktop through Qt. */
class QtDesktop : public Desktop {
public:
    void info(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override;
    QString save_file_name(QWidget* parent, const QString& title, const QString& suggested_name,
                           const QString& filters, QString* selected_filter = nullptr) override;
    QString open_file_name(QWidget* parent, const QString& title, const QString& filters) override;
    void set_clipboard_text(const QString& text) override;
    void set_clipboard_image(const QImage& image, const QString& file_path = QString()) override;
    void set_clipboard_figure(const QImage& image, const QString& html, const QString& alt_text) override;
    QString existing_folder(QWidget* parent, const QString& title) override;
    bool open_url(const QString& url) override;
    /** Asks the file manager over D-Bus (org.freedesktop.FileManager1 ShowItems),
     *  else opens the folder. */
    bool show_in_folder(const QString& file_path) override;
};

}  // namespace zorblax
