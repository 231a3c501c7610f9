#pragma once

// Makes the library's compiled-in resources (the overlay signs) available;
// safe to call again.
void registerProcessingResources();
