// The dialogs of the user profiles (named router connection settings that
// the data-source list offers after the ini's data sources).
//
// CAddProfileDlg asks for one new profile: its name (at most 128
// characters, trimmed; empty refused with string 264) and its parameters.
// CProfileEditor edits a copy of the profiles: the list in the map's order,
// the parameters of the profile shown kept on every change of selection and
// on OK, add (a same-named profile replaced), delete. OK accepts only when
// every profile passes the router's rule for a profile's text (the first
// bad line is named in a box); Cancel keeps nothing.
//
// Both show their boxes through a settable function (tests answer them).
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "vordane/profiles.h"

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

using LauncherTellFn = std::function<void(QWidget* parent, const QString& text)>;
// A plain box with an OK button.
void LauncherTellBox(QWidget* parent, const QString& text);

class CAddProfileDlg : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kIDD = 148;
    static constexpr int kMaxName = 128;

    explicit CAddProfileDlg(QWidget* parent = nullptr);
    void SetTell(LauncherTellFn tell) { m_tell = std::move(tell); }
    void accept() override;

    QString m_name;
    QString m_params;

    QLineEdit* NameEdit() const { return m_nameEdit; }
    QPlainTextEdit* ParamsEdit() const { return m_paramsEdit; }

  private:
    QLineEdit* m_nameEdit;
    QPlainTextEdit* m_help;
    QPlainTextEdit* m_paramsEdit;
    LauncherTellFn m_tell = LauncherTellBox;
};

class CProfileEditor : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kIDD = 147;

    CProfileEditor(LauncherProfiles profiles, QWidget* parent = nullptr);
    void SetTell(LauncherTellFn tell) { m_tell = std::move(tell); }
    // Runs the add dialog (tests replace it: filled and accepted or not).
    void SetAddDialogRunner(std::function<bool(CAddProfileDlg&)> run) { m_runAdd = std::move(run); }

    const LauncherProfiles& Profiles() const { return m_profiles; }
    void accept() override;

    void OnSelChange();
    void OnAdd();
    void OnDelete();

    QListWidget* List() const { return m_list; }
    QPlainTextEdit* ParamsEdit() const { return m_paramsEdit; }
    const QString& ShownProfile() const { return m_shown; }

  private:
    void FillList();
    void StoreShown();

    LauncherProfiles m_profiles;
    QString m_shown;
    QListWidget* m_list;
    QPlainTextEdit* m_reminder;
    QPlainTextEdit* m_paramsEdit;
    QPushButton* m_add;
    QPushButton* m_delete;
    LauncherTellFn m_tell = LauncherTellBox;
    std::function<bool(CAddProfileDlg&)> m_runAdd;
};
