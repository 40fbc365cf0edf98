#pragma once

// The form generator behind the creator's port. plenko is Qt-free and blocking, so each run goes to a
// worker thread; the fonts are read from the application's assets on every call.

#include "features/creator/application/CreatorPorts.h"

#include <plenko/Manifest.h>
#include <plenko/SurveyPdf.h>

#include <chrono>
#include <functional>

namespace veskar::creator {

/// Reads one application asset ("assets/fonts/Ubuntu-Regular.ttf") as bytes; throws when it is missing.
using AssetLoader = std::function<QByteArray(const QString& assetPath)>;
using Clock = std::function<std::chrono::system_clock::time_point()>;

/// Reads assets from the Qt resource ":/<assetPath>".
QByteArray loadBundledAsset(const QString& assetPath);

plenko::KvSurvey mapTemplateContentToKvSurvey(const TemplateContent& content);
GeneratedTemplate mapManifestToGeneratedTemplate(const plenko::TemplateManifest& manifest, int pageCount,
                                                 QByteArray pdfBytes);

class PlenkoPdfPort : public SurveyPdfPort
{
public:
    explicit PlenkoPdfPort(Clock clock = &std::chrono::system_clock::now, AssetLoader loadAsset = &loadBundledAsset);

    QCoro::Task<Result<GeneratedTemplate>> preview(TemplateContent content, std::optional<QByteArray> logo) override;
    QCoro::Task<Result<GeneratedTemplate>> generate(TemplateContent content, std::optional<QByteArray> logo,
                                                    QString templateShortUid) override;

private:
    QCoro::Task<GeneratedTemplate> run(TemplateContent content, std::optional<QByteArray> logo, QString shortUid);

    Clock m_clock;
    AssetLoader m_loadAsset;
};

} // namespace veskar::creator
