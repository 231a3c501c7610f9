#pragma once

// Makes the library's compiled-in resources (the overlay signs, the command icons) available;
// safe to call again.
void registerProcessingResources();
