#pragma once

#include <QWidget>

#include "PropertyBag.h"
#include "RunSources.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;

// One media file row: title, path box, Select, and the strip with Preview,
// Media Info and Find Target that turns yellow when the path names no file.
class MediaFile : public QWidget, public FileNameSource {
    Q_OBJECT
    Q_CLASSINFO("Title", "Returns/sets the text displayed in an object's title bar or below an object's icon.")
    Q_CLASSINFO("FileName", "Returns/sets the text contained in the control.")
public:
    // The design value of the title, also the default of its persisted property.
    static inline const QString DefaultTitle = QStringLiteral("Input");

    explicit MediaFile(QWidget* parent = nullptr);

    QString Title() const;     void setTitle(const QString& New_Title);
    QString FileName() const override;  void setFileName(const QString& New_FileName);

    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;
    const PropertyChanges& Changes() const { return m_changes; }

    // The help on the row's own controls.
    struct Tips {
        QString file, browse, play, mediaInfo, showTarget;
    };
    void SetToolTips(const Tips& tips);

    // Runs the path check again on the unchanged text: the file may have been
    // created or removed since (the output of a conversion, say).
    void CheckFile() { TxtFile_Change(); }

    // The path a drop would put in the box: the first URL when it is a local
    // file that is not a folder, else empty (the drop is refused).
    static QString DroppedFile(const QMimeData* mime);

signals:
    void MediaInformation();
    // The path box's text changed.
    void FileNameChanged();
    // Find Target: no file manager took the request.
    void FileManagerSilent();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void TxtFile_Change();
    void CmdBrowse_Click();
    void CmdPlay_Click();
    void CmdMediaInfo_Click();
    void CmdShowTarget_Click();

    QLabel* LblTitle;
    QLineEdit* TxtFile;
    QPushButton* CmdBrowse;
    QFrame* FraSelected;
    QPushButton* CmdPlay;
    QPushButton* CmdMediaInfo;
    QPushButton* CmdShowTarget;
    PropertyChanges m_changes;
};
