/*
 * Turns the build's version macros into one constant record and copies three of its texts into
 * globals. The globals are empty until InitBranding runs, while Version and the two text functions
 * do not depend on it.
 */
#include "modQuillon.h"

namespace modQuillon {

QString BrandingProduct;
QString BrandingCompany;
QString BrandingWebSite;
bool SkinEnabled = false;
QPointer<SkinScheme> SkinObject;

const VersionInfo& Version()
{
    // The values follow the member order of VersionInfo, so the patch macro lands in Revision.
    static const VersionInfo info {
        QStringLiteral(TARVEX_PRODUCT_NAME),
        QStringLiteral(TARVEX_COMPANY_NAME),
        QStringLiteral(TARVEX_WEB_SITE),
        TARVEX_VERSION_MAJOR,
        TARVEX_VERSION_MINOR,
        TARVEX_VERSION_PATCH,
    };
    return info;
}

void InitBranding()
{
    BrandingProduct = Version().ProductName;
    BrandingCompany = Version().CompanyName;
    BrandingWebSite = Version().Comments;
    SkinEnabled = true;
}

QString VersionText()
{
    return QString::number(Version().Major) + u'.' + QString::number(Version().Minor);
}

QString AppTitleText()
{
    return Version().ProductName + u' ' + VersionText();
}

} // namespace modQuillon
