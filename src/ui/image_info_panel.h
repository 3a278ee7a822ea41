#pragma once

#include <QStringList>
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
    // The body is built the first time the panel opens or one of its fields is asked
    // for here; until then the panel keeps what it was given.
    QPushButton* describe_button();
    QPushButton* save_button();
    QPushButton* copy_button();
    QLineEdit* alt_text_edit();
    QPlainTextEdit* caption_edit();
    /** The shown value of a fact, by its row's label ("Prompt", "Seed", ...). */
    QString value_text(const QString& label) const;

signals:
    void describe_requested();
    void save_requested();
    void copy_with_alt_text_requested();

private:
    /** Builds the body once, showing what the panel holds. */
    void build_body();
    void update_save_button();

    QToolButton* toggle_;
    // The body: null until built.
    QWidget* body_ = nullptr;
    QFormLayout* form_ = nullptr;
    QLineEdit* alt_text_ = nullptr;
    QPlainTextEdit* caption_ = nullptr;
    QPushButton* describe_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* copy_ = nullptr;
    QStringList facts_;  ///< the shown values, in the rows' order
    QString saved_alt_text_;
    QString saved_caption_;
    bool describe_available_ = true;
    QString describe_tooltip_;
    bool can_save_ = false;
};

}  // namespace zorblax
