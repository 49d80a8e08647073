#include "ai/runtime/PathSearch.h"

void PathSearch::Init(int searcher, AIContext& context)
{
    searcher_ = searcher;
    context_ = &context;
}
