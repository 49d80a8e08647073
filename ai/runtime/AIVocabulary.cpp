/*
 * Stores the context's address, without owning it, for Context() to return.
 */
#include "ai/runtime/AIVocabulary.h"

void AIVocabulary::Init(AIContext& context)
{
    context_ = &context;
}
