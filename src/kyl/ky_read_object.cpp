// Reading an object by its class: the one call that reads any object of a
// label, choosing the reader that fits the node's class.
#include "ky_image.h"
#include "ky_keywords.h"
#include "ky_table.h"

KY_OBJECT KyReadObject(ODLTREE object_node)
{
    switch (KyGetObjectClass(object_node)) {
    case KY_ARRAY: return KyReadArray(object_node);
    case KY_COLLECTION:
    case KY_GAZETTEER:
    case KY_PALETTE:
    case KY_SERIES:
    case KY_SPECTRUM:
    case KY_TABLE: return KyReadTable(object_node);
    case KY_HISTOGRAM: return KyReadHistogram(object_node);
    case KY_IMAGE: return KyReadImage(object_node, 1);
    case KY_QUBE: return KyReadImageFromQube(object_node, 1);
    default:
        KylReportError(KY_ERR_UNSUPPORTED, "%s: input ODLTREE node is not an object class which KY can read.",
                       "KyReadObject");
        return nullptr;
    }
}
