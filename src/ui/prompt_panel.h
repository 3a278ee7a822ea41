#pragma once

#include <QGroupBox>

class QLabel;
class QPushButton;
class QRadioButton;
class QTextEdit;

namespace zorblax {

/** The "Prompt" section: mood choice, the prompt box with its word counter, and the
 *  Random / Enhance / Clear buttons. The counter follows every change of the box. */
class PromptPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit PromptPanel(QWidget* parent = nullptr);

    /** "Words: {words} | Characters: {characters}" of the trimmed text. */
    static QString word_count_text(const QString& text);

    void update_word_count();
    bool positive_prompts_only() const;

    QTextEdit* prompt_text() const { return prompt_text_; }
    QLabel* word_count_label() const { return word_count_label_; }
    QPushButton* random_prompt_btn() const { return random_prompt_btn_; }
    QPushButton* generate_prompt_btn() const { return generate_prompt_btn_; }
    QPushButton* clear_btn() const { return clear_btn_; }
    QRadioButton* positive_radio() const { return positive_radio_; }
    QRadioButton* unrestricted_radio() const { return unrestricted_radio_; }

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
