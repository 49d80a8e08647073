/*
 * Names the calling thread, cutting the name because Linux refuses more than 15 bytes.
 */
#include "platform/ThreadName.h"

#include <pthread.h>

void NameThisThread(const std::string& name)
{
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}
