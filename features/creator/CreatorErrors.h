/*
 * Declares one exception class for each way in which generating and saving a survey can fail, all
 * under a common base. Each pairs a fixed text for the user with an optional cause and a stack
 * trace, which are handed down to AppError. Four classes come from one macro because they differ
 * in name and text alone; they also keep a technical message, such as the counts that did not
 * match.
 */
#pragma once

// The creator's failures; the generate page shows their Polish texts.

#include "core/AppError.h"

#include <optional>

namespace veskar::creator {

// Adds no state or behaviour to AppError; it serves as the one type under which the concrete kinds
// below can be caught together.
class CreatorError : public AppError
{
protected:
    using AppError::AppError;
};

// Has no message parameter, unlike the kinds below, so a raiser can attach a cause but no
// technical text.
class LogoNotFoundError : public CreatorError
{
    VESKAR_APP_ERROR(LogoNotFoundError)
public:
    explicit LogoNotFoundError(std::exception_ptr cause = nullptr, StackTrace stackTrace = {})
        : CreatorError(std::move(cause), std::move(stackTrace))
    {
    }
    QString displayMessage() const override;
};

/// The four kinds whose raisers give a technical message as details.
#define VESKAR_CREATOR_DETAILED_ERROR(Class)                                                                           \
    class Class : public CreatorError                                                                                  \
    {                                                                                                                  \
        VESKAR_APP_ERROR(Class)                                                                                        \
    public:                                                                                                            \
        explicit Class(std::optional<QString> message = std::nullopt, std::exception_ptr cause = nullptr,              \
                       StackTrace stackTrace = {})                                                                     \
            : CreatorError(std::move(cause), std::move(stackTrace))                                                    \
            , m_message(std::move(message))                                                                            \
        {                                                                                                              \
        }                                                                                                              \
        QString displayMessage() const override;                                                                       \
        std::optional<QString> details() const override { return m_message; }                                          \
                                                                                                                       \
    private:                                                                                                           \
        std::optional<QString> m_message;                                                                              \
    };

// The message is the first parameter, so a raiser can pass text alone, as CreateTemplate does;
// without it details() returns std::nullopt. A kind added here also needs a displayMessage() body
// in the source file, or linking fails.
VESKAR_CREATOR_DETAILED_ERROR(EmptyTemplateContentError)
VESKAR_CREATOR_DETAILED_ERROR(TemplateStructureMismatchError)
VESKAR_CREATOR_DETAILED_ERROR(TemplateLayoutError)
VESKAR_CREATOR_DETAILED_ERROR(TemplateSaveFailedError)

#undef VESKAR_CREATOR_DETAILED_ERROR

} // namespace veskar::creator
