// CVDTabNameDlg: dialog 6120, the name of a desk: an edit (control 6130)
// of at most 250 characters, OK and Cancel. Texts in the ANSI code page.
#pragma once

#include <QDialog>
#include <string>

class QLineEdit;

class CVDTabNameDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 6120;
    static constexpr int IDC_NAME = 6130;
    static constexpr int kMaxName = 250;

    explicit CVDTabNameDlg(QWidget* parent = nullptr);

    void SetName(const std::string& name);
    std::string GetName() const;
    QLineEdit* NameEdit() const { return m_edit; }

  private:
    QLineEdit* m_edit;
};
