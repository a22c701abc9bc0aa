#pragma once

#include "timestamps.h"

#include <QDialog>
#include <QPointer>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

// "Timestamp Format Settings": the accuracy and name format of a set's timestamp folder,
// and which stored versions to keep. Opens from the hidden timestamp labels of frmParent
// (an editor implementing TimestampCaller) and writes them back on OK. The count of
// versions to keep is a spin box from 1 up: no other value can be stored.
class frmTimeStampSettings : public QDialog
{
    Q_OBJECT

public:
    static frmTimeStampSettings* instance();
    // The calling editor; the opener sets it before showing the dialog.
    static inline QPointer<QWidget> frmParent;

    QLabel* lblItem[3] {};
    QComboBox* cmbAccurancy = nullptr;
    QComboBox* cmbTimestampFormat = nullptr;
    QRadioButton* optRemoveVersions[3] {};
    QSpinBox* txtVersions = nullptr; // with its up-down buttons (udVersions)
    QSpinBox* txtPeriod = nullptr;   // hidden, with udPeriod
    QComboBox* cmbPeriod = nullptr;  // hidden
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    void cmbAccurancy_Click();
    void optRemoveVersions_Click(int Index);
    void cmdOK_Click();
    void cmdCancel_Click();

protected:
    void reject() override { cmdCancel_Click(); }

private:
    frmTimeStampSettings();
    void Form_Load();
    void unload();
    QStringList m_formats; // the format of each entry of cmbTimestampFormat
};
