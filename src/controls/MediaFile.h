#pragma once

#include <QWidget>

#include "PropertyBag.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// One media file row: title, path box, Select, and the strip with Preview,
// Media Info and Find Target that turns yellow when the path names no file.
class MediaFile : public QWidget {
    Q_OBJECT
public:
    explicit MediaFile(QWidget* parent = nullptr);

    QString Title() const;     void setTitle(const QString& New_Title);
    QString FileName() const;  void setFileName(const QString& New_FileName);

    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;
    const PropertyChanges& Changes() const { return m_changes; }

signals:
    void MediaInformation();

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
