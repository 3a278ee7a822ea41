#pragma once

#include <QWidget>

class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace zorblax {

/** What the info panel shows of the image on show; empty texts read "not known". */
struct ImageInfo {
    QString prompt;
    QString negative_prompt;
    QString service;
    QString model;
    QString seed;
    QString size;
    QString date;
    QString file;
};

/** The collapsible info panel under the image in the Current Image tab: what made the
 *  image, and its alt text and caption, which the user may edit. It shows what it is
 *  given and emits intent: Describe asks for new words, Save for the edited ones to be
 *  written. */
class ImageInfoPanel : public QWidget {
    Q_OBJECT
public:
    explicit ImageInfoPanel(QWidget* parent = nullptr);

    void show_info(const ImageInfo& info);
    /** New words from outside (the image changed, Describe answered): the edits are
     *  replaced and count as saved. */
    void set_description(const QString& alt_text, const QString& caption);
    QString alt_text() const;
    QString caption() const;
    /** The words differ from the last ones set. */
    bool edited() const;

    /** Describe is usable (an image on show, Gemini usable, nothing running); the
     *  tooltip says why when it is not. */
    void set_describe_available(bool available, const QString& why_not);
    /** Whether there is anything the words could be saved to. */
    void set_can_save(bool can_save);

    bool expanded() const;
    void set_expanded(bool expanded);

    QToolButton* toggle_button() const { return toggle_; }
    QPushButton* describe_button() const { return describe_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* copy_button() const { return copy_; }
    QLineEdit* alt_text_edit() const { return alt_text_; }
    QPlainTextEdit* caption_edit() const { return caption_; }
    /** The shown value of a fact, by its row's label ("Prompt", "Seed", ...). */
    QString value_text(const QString& label) const;

signals:
    void describe_requested();
    void save_requested();
    void copy_with_alt_text_requested();

private:
    void update_save_button();

    QToolButton* toggle_;
    QWidget* body_;
    QFormLayout* form_;
    QLineEdit* alt_text_;
    QPlainTextEdit* caption_;
    QPushButton* describe_;
    QPushButton* save_;
    QPushButton* copy_;
    QString saved_alt_text_;
    QString saved_caption_;
    bool can_save_ = false;
};

}  // namespace zorblax
