/*
 * Builds the form for an export and turns its state into FigureExportOptions; it writes no files
 * itself. The widgets hold the values until options() reads them, and edits to the folder or size
 * run update_state, which decides what is enabled. Each combo entry carries its enum value as item
 * data, so code reads the choice from there, independent of order and translation.
 */
#include "ui/figure_export_dialog.h"

#include "ui/desktop.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace zorblax {

// The Desktop is kept by reference and must outlive the dialog.
FigureExportDialog::FigureExportDialog(Desktop& desktop, int image_count, QWidget* parent)
    : QDialog(parent), desktop_(desktop) {
    setWindowTitle(tr("Export"));
    folder_ = new QLineEdit(this);
    folder_->setPlaceholderText(tr("Choose a folder"));
    choose_ = new QPushButton(tr("Choose..."), this);
    auto* folder_row = new QHBoxLayout;
    folder_row->addWidget(folder_, 1);
    folder_row->addWidget(choose_);

    size_ = new QComboBox(this);
    size_->addItem(tr("As is"), static_cast<int>(FigureSizeKind::AsIs));
    size_->addItem(tr("Slide 1920x1080"), static_cast<int>(FigureSizeKind::Slide));
    size_->addItem(tr("Paper column 1200 px wide"), static_cast<int>(FigureSizeKind::PaperColumn));
    size_->addItem(tr("Custom long side"), static_cast<int>(FigureSizeKind::LongSide));
    long_side_ = new QSpinBox(this);
    // The range comes before the value because setValue clamps to the current range, whose default
    // maximum of 99 would cut 1600 down.
    long_side_->setRange(16, 16384);
    long_side_->setValue(1600);
    long_side_->setSuffix(tr(" px"));
    auto* size_row = new QHBoxLayout;
    size_row->addWidget(size_, 1);
    size_row->addWidget(long_side_);

    format_ = new QComboBox(this);
    format_->addItem(tr("PNG"), static_cast<int>(ImageFileFormat::Png));
    format_->addItem(tr("JPEG"), static_cast<int>(ImageFileFormat::Jpeg));

    auto* form = new QFormLayout;
    form->addRow(tr("Folder:"), folder_row);
    form->addRow(tr("Size:"), size_row);
    form->addRow(tr("Format:"), format_);

    note_ = new QLabel(this);
    note_->setWordWrap(true);
    note_->setText(tr("%n image(s) are exported under names made from their prompts, with credits.csv and "
                        "credits.json beside them. Files already in the folder are never replaced.",
                        nullptr, image_count));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    export_ = buttons->addButton(tr("Export"), QDialogButtonBox::AcceptRole);
    export_->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note_);
    layout->addWidget(buttons);

    connect(choose_, &QPushButton::clicked, this, &FigureExportDialog::choose_folder);
    connect(folder_, &QLineEdit::textChanged, this, &FigureExportDialog::update_state);
    connect(size_, &QComboBox::currentIndexChanged, this, &FigureExportDialog::update_state);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The signals report only later changes, so the first state is set by hand: with no folder and
    // "As is" chosen, both Export and the long side start disabled.
    update_state();
}

// A changed text emits textChanged, which refreshes the Export button.
void FigureExportDialog::set_folder(const QString& folder) { folder_->setText(folder); }

// Trimmed here for both options() and update_state: " /tmp/out " gives "/tmp/out", and blanks
// alone count as no folder.
QString FigureExportDialog::folder() const { return folder_->text().trimmed(); }

FigureExportOptions FigureExportDialog::options() const {
    FigureExportOptions options;
    options.folder = folder().toStdString();
    options.size.kind = static_cast<FigureSizeKind>(size_->currentData().toInt());
    // For the other kinds the spin box's number is left out and long_side keeps its default from
    // FigureExportOptions.
    if (options.size.kind == FigureSizeKind::LongSide) options.size.long_side = long_side_->value();
    options.format = static_cast<ImageFileFormat>(format_->currentData().toInt());
    return options;
}

void FigureExportDialog::choose_folder() {
    const QString chosen = desktop_.existing_folder(this, tr("Export to Folder"));
    // An empty answer leaves the folder already entered untouched.
    if (!chosen.isEmpty()) folder_->setText(chosen);
}

void FigureExportDialog::update_state() {
    long_side_->setEnabled(static_cast<FigureSizeKind>(size_->currentData().toInt()) == FigureSizeKind::LongSide);
    export_->setEnabled(!folder().isEmpty());
}

}  // namespace zorblax
