// qube_viewer_fixture.h - what the qube viewer's test files share: the
// band a generated qube should show, and where the corpus lies.
#ifndef QUBE_VIEWER_FIXTURE_H
#define QUBE_VIEWER_FIXTURE_H

#include <cmath>
#include <string>
#include <vector>

#include "qube_fixture.h"

// The samples of `band` of a generated qube as the band image holds them:
// physical values times `factor`, truncated.
inline std::vector<int> expected_band(const QubeSpec& q, int band, double factor)
{
    std::vector<int> v;
    for (int l = 1; l <= q.lines; ++l)
        for (int s = 1; s <= q.samples; ++s)
            v.push_back(int(std::trunc(core_value(s, l, band) * factor)));
    return v;
}

inline const std::string kCorpus = QUORVEL_CORPUS_DIR;

#endif
