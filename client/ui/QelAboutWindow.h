#pragma once
// The about window: the program's name, maker, copyright and version from its version block, and the home
// page and hotline phone number from the settings.

#include <QDialog>
#include <QIcon>
#include <string>

class QLabel;
class QPushButton;

class TfQelAboutWindow : public QDialog {
    Q_OBJECT
public:
    explicit TfQelAboutWindow(QWidget* parent = nullptr);

    // Fills the window and shows it modally until it is closed.
    void ShowInfo(const QIcon& Icon, const std::string& CompanyName, const std::string& LegalCopyright,
                  const std::string& ProductName, const std::string& FileVersion, const std::string& Homepage,
                  const std::string& HotlinePhone);
    // Fills the window without showing it (ShowInfo's first half).
    void Fill(const QIcon& Icon, const std::string& CompanyName, const std::string& LegalCopyright,
              const std::string& ProductName, const std::string& FileVersion, const std::string& Homepage,
              const std::string& HotlinePhone);
    void bOKClick();

    QWidget* pToppic = nullptr;
    QLabel* lToppicCaption = nullptr;
    QLabel* iProgIcon = nullptr;
    QLabel* lProductName = nullptr;
    QLabel* lCompanyName = nullptr;
    QLabel* lLegalCopyright = nullptr;
    QLabel* lFileVersion = nullptr;
    QLabel* lHomepage = nullptr;
    QLabel* lHotlineTel = nullptr;
    QPushButton* bOK = nullptr;
};
