/* The header compiled as C, the way a host that resolves the exports itself uses it: every
 * export's KVO_NAME_<export> macro of earlier releases must still exist (a missing one does
 * not compile: the table below names them all through the export list) and must be the
 * name KVO_NAME gives, which is the export table's. */
#include <stdio.h>
#include <string.h>

#include "kvodebug.h"

struct NamePair {
    const char* alias;
    const char* name;
};

#define KVO_NAME_PAIR(export, type) {KVO_NAME_##export, KVO_NAME(export)},
static const struct NamePair kPairs[] = {KVO_EXPORT_LIST(KVO_NAME_PAIR)};
#undef KVO_NAME_PAIR

/* A few spelled out, as a host's source has them. */
static const char* const kWritten[][2] = {
    {KVO_NAME_Debug, "_Debug@16"},
    {KVO_NAME_DBEncode, "_DBEncode@16"},
    {KVO_NAME_KVODebugGetVer, "_KVODebugGetVer@16"},
    {KVO_NAME_StepInApp, "_StepInApp@16"},
};

int main(void) {
    int failures = 0;
    size_t i;
    for (i = 0; i < sizeof kPairs / sizeof kPairs[0]; ++i)
        if (strcmp(kPairs[i].alias, kPairs[i].name) != 0) {
            printf("alias %s is not %s\n", kPairs[i].alias, kPairs[i].name);
            ++failures;
        }
    for (i = 0; i < sizeof kWritten / sizeof kWritten[0]; ++i)
        if (strcmp(kWritten[i][0], kWritten[i][1]) != 0) {
            printf("%s is not %s\n", kWritten[i][0], kWritten[i][1]);
            ++failures;
        }
    if (failures == 0)
        printf("%u export names, each under its KVO_NAME_ macro\n",
               (unsigned)(sizeof kPairs / sizeof kPairs[0]));
    return failures == 0 ? 0 : 1;
}
