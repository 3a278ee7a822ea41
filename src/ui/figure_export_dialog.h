#pragma once

#include "gallery/figure_export.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace zorblax {

class Desktop;

/** Export...: where the chosen gallery images go (a folder chosen through the
 *  Desktop), at which size and in which format. Export is enabled once a folder is
 *  chosen. */
class FigureExportDialog : public QDialog {
    Q_OBJECT
public:
    FigureExportDialog(Desktop& desktop, int image_count, QWidget* parent = nullptr);

    void set_folder(const QString& folder);
    QString folder() const;
    FigureExportOptions options() const;

    QLineEdit* folder_edit() const { return folder_; }
    QPushButton* choose_button() const { return choose_; }
    QComboBox* size_choice() const { return size_; }
    QSpinBox* long_side() const { return long_side_; }
    QComboBox* format_choice() const { return format_; }
    QPushButton* export_button() const { return export_; }

private:
    void choose_folder();
    void update_state();

    Desktop& desktop_;
    QLineEdit* folder_;
    QPushButton* choose_;
    QComboBox* size_;
    QSpinBox* long_side_;
    QComboBox* format_;
    QLabel* note_;
    QPushButton* export_;
};

}  // namespace zorblax
