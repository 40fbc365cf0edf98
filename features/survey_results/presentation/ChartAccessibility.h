#pragma once

// Accessibility for the painted charts: a chart view is announced as a chart with one child per bar,
// slice or table row, named like "Tak: 12,5%, 3 odpowiedzi". The views paint everything themselves,
// so without this a screen reader would meet one nameless picture.

namespace veskar::results {

/// Installs the chart views' accessibility once per program; later calls do nothing.
void installChartAccessibility();

} // namespace veskar::results
