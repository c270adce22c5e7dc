#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

// The options window: converter and player paths, auto-play and auto-save.
// Loading reads the four settings and publishes ConverterPath, PlayerPath and
// AutoPlayEnabled; closing stores and publishes them again.
class FrmOptions : public QDialog {
    Q_OBJECT
public:
    explicit FrmOptions(QWidget* parent = nullptr);

    // Load handling; runs at construction and again each time the window is shown after a close.
    void Form_Load();
    // Shows the window modally when no usable converter is set.
    void CheckOptions();
    // Shows the window modally (reloading it when it was closed before).
    void ShowModal();

    // The proposal for a program ("ffmpeg", "ffplay"): in AppFolder when there,
    // else found on PATH, else AppFolder and the name.
    static QString ProposedProgram(const QString& name);

protected:
    void done(int result) override;

private:
    void Form_Unload();
    void CmdConvert_Click();
    void CmdPlayer_Click();

    QPushButton* CmdConvert;
    QLineEdit* TxtConverter;
    QPushButton* CmdPlayer;
    QLineEdit* TxtPlayer;
    QCheckBox* ChkAutoPlay;
    QCheckBox* chkAutoSave;
    QPushButton* cmdContinue;
    bool m_loaded = false;
};

// The one options window of the program, created on first use.
FrmOptions& OptionsWindow();
// Destroys it (unload handling included, when loaded); tests and shutdown.
void UnloadOptionsWindow();
