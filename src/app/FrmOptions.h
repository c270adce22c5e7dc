#pragma once

#include <QDialog>
#include <QPointer>

class OptionSettings;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The options window: converter and player paths, auto-play and auto-save.
// Loading reads the four settings (OptionSettings) and publishes ConverterPath,
// PlayerPath and AutoPlayEnabled; closing stores and publishes them again.
class FrmOptions : public QDialog {
    Q_OBJECT
public:
    explicit FrmOptions(QWidget* parent = nullptr);
    // A window for options that were loaded and published already: it shows them,
    // loaded, without loading or publishing again.
    explicit FrmOptions(const OptionSettings& loaded, QWidget* parent = nullptr);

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

    // The sentence on top of the window for the converter path shown: what the window
    // asks and why, or that no ffmpeg is there.
    static QString AskText(const QString& converter);

private:
    void CreateControls();
    void ShowOptions(const OptionSettings& options);
    void CmdConvert_Click();
    void CmdPlayer_Click();
    // The four options as the window shows them.
    OptionSettings Shown() const;
    void CentreOn(QWidget* owner);
    void UpdateAsk();

    QLabel* LblAsk;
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
// The start's load handling of the options window: the options are loaded and
// published, and the window is shown modally when no usable converter is set. Else
// the window is built only when it is first shown; until then the options loaded
// here stand for it (loaded, and stored by its unload).
void CheckOptionsAtStart();
// True while the options window is loaded (built or not).
bool OptionsWindowLoaded();
// Destroys it (unload handling included, when loaded); tests and shutdown.
void UnloadOptionsWindow();
