// modQuillon is the branding: the product name, company name, web site and version text.
#pragma once

#include <QPointer>
#include <QString>

class SkinScheme;

// The branding values: the product name, the company name and the web site, fixed by the
// build (the program's version information) and copied into the globals below by
// InitBranding at start-up. The product name keys the settings stores and the captions.
namespace modQuillon {

// The program's version information, as the build supplies it.
struct VersionInfo {
    QString ProductName;
    QString CompanyName;
    QString Comments; // the maker's web site
    int Major = 0;
    int Minor = 0;
    int Revision = 0;
};
const VersionInfo& Version();

extern QString BrandingProduct; // VersionInfo::ProductName once InitBranding ran
extern QString BrandingCompany; // VersionInfo::CompanyName
extern QString BrandingWebSite; // VersionInfo::Comments
extern bool SkinEnabled;        // skinning is on; False until InitBranding, then True for good

// The splash window's skin object; empty until the splash window has loaded, and again
// once the object is gone. SkinScheme is a widget-library class (gui/SkinScheme.h).
extern QPointer<SkinScheme> SkinObject;

// Fills the three branding values from the version information and switches skinning on.
void InitBranding();

// Major "." minor (AppVersion), and the product name, one blank and that (AppTitle).
QString VersionText();
QString AppTitleText();

} // namespace modQuillon
