#include "ai/runtime/SecondPathSearch.h"

void SecondPathSearch::Init(int searcher, AIContext& context)
{
    searcher_ = searcher;
    context_ = &context;
}
