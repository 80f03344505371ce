// The range prompt beside the workbook window: the prompt text, the reference (filled in by selecting cells in the
// workbook window, or typed), OK and Cancel. It leaves the workbook window usable while it is open.
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace veltrane::ui {

class RangePromptDialog : public QDialog
{
    Q_OBJECT
public:
    // accept checks the reference: it returns an empty text when the reference can be taken, or why it cannot.
    using Check = std::function<QString(const QString &reference)>;

    RangePromptDialog(const QString &prompt, Check check, QWidget *parent = nullptr);

    QString reference() const;
    QLineEdit *referenceEdit() const { return edit_; }
    QLabel *errorLabel() const { return error_; }
    QPushButton *okButton() const { return ok_; }
    QPushButton *cancelButton() const { return cancel_; }

public slots:
    void setReference(const QString &reference);
    void accept() override;

private:
    Check check_;
    QLabel *prompt_;
    QLineEdit *edit_;
    QLabel *error_;
    QPushButton *ok_;
    QPushButton *cancel_;
};

} // namespace veltrane::ui
