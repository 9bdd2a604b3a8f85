let contador;
