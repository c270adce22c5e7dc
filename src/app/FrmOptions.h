#pragma once

#include <QDialog>
#include <QPointer>

class OptionSettings;
class QCheckBox;
class QLineEdit;
class QPushButton;

// The options window: converter and player paths, auto-play and auto-save.
// Loading reads the four settings (OptionSettings) and publishes ConverterPath,
// PlayerPath and AutoPlayEnabled; closing stores and publishes them again.
class FrmOptions : public QDialog {
    Q_OBJECT
public:
    explicit FrmOptions(QWidget* parent = nullptr);

    // Load handling; runs at construction and again each time the window is shown after a close.
    void Form_Load();
    // Unload handling: stores the four options and publishes them. Runs on every close
    // (Continue, the close box, Esc) and when the program shuts down with the window loaded.
    void Form_Unload();
    bool IsLoaded() const { return m_loaded; }

    // Shows the window modally when no usable converter is set.
    void CheckOptions();
    // Shows the window modally (reloading it when it was closed before), centred on owner
    // (on the screen when there is none).
    void ShowModal();
    void ShowModal(QWidget* owner);

    // Closing, whatever closes it: runs the unload handling first.
    void done(int result) override;

private:
    void CmdConvert_Click();
    void CmdPlayer_Click();
    // The four options as the window shows them.
    OptionSettings Shown() const;
    void CentreOn(QWidget* owner);

    QPushButton* CmdConvert;
    QLineEdit* TxtConverter;
    QPushButton* CmdPlayer;
    QLineEdit* TxtPlayer;
    QCheckBox* ChkAutoPlay;
    QCheckBox* chkAutoSave;
    QPushButton* cmdContinue;
    bool m_loaded = false;
};

// The one options window of the program, created (and so loaded) on first use.
FrmOptions& OptionsWindow();
// True while the options window exists and is loaded.
bool OptionsWindowLoaded();
// Destroys it (unload handling included, when loaded); tests and shutdown.
void UnloadOptionsWindow();
