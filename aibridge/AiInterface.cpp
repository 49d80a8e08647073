#include "aibridge/AiInterface.h"

bool AiInterface::Bind(const std::string&, AppContext& application)
{
    application_ = &application;
    return false;
}
