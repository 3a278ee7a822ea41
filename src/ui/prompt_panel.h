#pragma once

#include <QGroupBox>

#include <string>

class QLabel;
class QPushButton;
class QRadioButton;
class QTextEdit;

namespace zorblax {

/** The "Prompt" section: mood choice, the prompt box with its word counter, and the
 *  Random / Enhance / Clear buttons. The counter follows every change of the box.
 *  The buttons and Ctrl+Enter in the box are requests; the controller decides. Tab and
 *  Ctrl+Tab leave the box; a replaced text can be taken back with Ctrl+Z. */
class PromptPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit PromptPanel(QWidget* parent = nullptr);

    /** "Words: {words} | Characters: {characters}" of the trimmed text. */
    static QString word_count_text(const QString& text);

    void update_word_count();
    bool positive_prompts_only() const;
    /** "positive" or "unrestricted", the mood choice as it is recorded. */
    std::string prompt_type() const;
    /** Chooses "positive" or "unrestricted"; false for any other text. */
    bool set_prompt_type(const std::string& type);

    QString prompt() const;
    /** Replaces the box's text as one step Ctrl+Z takes back. */
    void set_prompt(const QString& text);
    /** Random Prompt and Enhance Prompt, which need Gemini. */
    void set_gemini_buttons_enabled(bool enabled);

    QTextEdit* prompt_text() const { return prompt_text_; }
    QLabel* word_count_label() const { return word_count_label_; }
    QPushButton* random_prompt_btn() const { return random_prompt_btn_; }
    QPushButton* generate_prompt_btn() const { return generate_prompt_btn_; }
    QPushButton* clear_btn() const { return clear_btn_; }
    QRadioButton* positive_radio() const { return positive_radio_; }
    QRadioButton* unrestricted_radio() const { return unrestricted_radio_; }

signals:
    void random_prompt_requested();
    void enhance_prompt_requested();
    void clear_requested();
    /** Ctrl+Enter or Ctrl+Return in the prompt box: the same as "Generate Image". */
    void generate_requested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRadioButton* positive_radio_;
    QRadioButton* unrestricted_radio_;
    QTextEdit* prompt_text_;
    QLabel* word_count_label_;
    QPushButton* random_prompt_btn_;
    QPushButton* generate_prompt_btn_;
    QPushButton* clear_btn_;
};

}  // namespace zorblax
