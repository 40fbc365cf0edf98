/*
 * Turns alignment failures into text: the enum overload gives a name with its type prefix, and the
 * exception's text reuses that name without it.
 */
#include <ovrin/Errors.h>

namespace ovrin {

std::string toString(AlignmentFailure failure)
{
    switch (failure) {
    case AlignmentFailure::tooFewFeatures:
        return "AlignmentFailure.tooFewFeatures";
    case AlignmentFailure::tooFewMatches:
        return "AlignmentFailure.tooFewMatches";
    case AlignmentFailure::degenerateGeometry:
        return "AlignmentFailure.degenerateGeometry";
    case AlignmentFailure::tooFewInliers:
        return "AlignmentFailure.tooFewInliers";
    case AlignmentFailure::notTheForm:
        return "AlignmentFailure.notTheForm";
    case AlignmentFailure::pageIncomplete:
        return "AlignmentFailure.pageIncomplete";
    }
    return "AlignmentFailure.unknown";
}

std::string AlignmentException::toString() const
{
    // Cuts after the dot, so "AlignmentFailure.tooFewMatches" becomes "tooFewMatches"; without a
    // dot, npos + 1 is 0 and the text stays whole.
    const std::string kind = ovrin::toString(m_kind);
    return "AlignmentException(" + kind.substr(kind.find('.') + 1) + "): " + what();
}

} // namespace ovrin
